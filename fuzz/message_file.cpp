// ParseMessageFile, which splits a message file into its folder and
// extracts each part as it is split, on any message. Every file it writes
// must lie inside the message folder (the tree is walked and canonical
// paths compared), nothing may appear beside it, and every file the outcome
// names must exist there (and nothing else in the attachment folder).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "mime/mime_engine.h"
#include "fuzz_support.h"

namespace fs = std::filesystem;
using namespace tavrel;

namespace {

fs::path g_base;

bool Inside(const fs::path& path, const fs::path& folder) {
  const fs::path canonical = fs::weakly_canonical(path);
  auto [end, ignored] = std::mismatch(folder.begin(), folder.end(), canonical.begin(), canonical.end());
  return end == folder.end() && canonical != folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The parser's own temporary files go here too, so strays are seen.
  g_base = fuzz::MakePrivateTempFolder("message");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string messagePath = (g_base / "message.eml").string();
  {
    platform::File file;
    FUZZ_CHECK(file.Open(messagePath, platform::File::Mode::Write));
    FUZZ_CHECK(file.Write(data, size));
  }
  const fs::path folderPath = g_base / "message";
  FUZZ_CHECK(platform::MakeFolder(folderPath.string()));
  const fs::path folder = fs::canonical(folderPath);

  mime::MimeEngine engine;
  std::string folderText = folderPath.string();
  FUZZ_CHECK(engine.ParseMessageFile(messagePath, folderText));

  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    FUZZ_CHECK(Inside(entry.path(), folder));
    FUZZ_CHECK(!entry.is_symlink());
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(g_base)) {
    FUZZ_CHECK(entry.path() == folderPath || entry.path() == messagePath);
  }
  const mime::ParseOutcome& outcome = engine.parseOutcome;
  for (const auto* files : {&outcome.textFiles, &outcome.htmlFiles}) {
    for (const std::string& path : *files) {
      FUZZ_CHECK(fs::is_regular_file(path));
      FUZZ_CHECK(Inside(path, folder));
    }
  }
  // Attachment names are windows-1251 and reach the disk converted, so they
  // are looked up through the platform layer; the walk above has already
  // placed every file on disk.
  for (const std::string& name : outcome.attachments) {
    FUZZ_CHECK(name.find('/') == std::string::npos && name.find('\\') == std::string::npos);
    FUZZ_CHECK(platform::PathExists(outcome.attachmentFolder + name));
  }
  if (!outcome.attachments.empty()) {
    const auto onDisk = std::distance(fs::directory_iterator(folder / "Attachment"), {});
    FUZZ_CHECK(onDisk == static_cast<long>(outcome.attachments.size()));
  }
  fs::remove_all(folderPath);
  return 0;
}
