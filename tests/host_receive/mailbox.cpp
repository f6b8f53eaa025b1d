// Composing the test mailbox through Python and the scratch temporary folder.
#include "mailbox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace tavrel::testing {
namespace fs = std::filesystem;
namespace {

// Going through u8string makes the path constructor read the bytes as UTF-8; a plain string would
// be taken in the native narrow encoding, which on Windows need not be UTF-8.
fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// Turns pairs of hex digits into bytes, so "D09F" gives two. A lone "-" stands for an empty value,
// because the manifest is split at white space and an empty word would vanish.
std::string Unhex(const std::string& hex) {
  if (hex == "-") return {};
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

void UnsetVariable(const char* name) {
#ifdef _WIN32
  // The Windows runtime removes a variable when it is given an empty value.
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

#ifdef _WIN32
const char* const kTempVariables[] = {"TMP", "TEMP"};
#else
const char* const kTempVariables[] = {"TMPDIR"};
#endif

}  // namespace

std::string SourceDir() {
  const char* root = std::getenv("TAVREL_SOURCE_DIR");
  return std::string(root ? root : ".") + "/tests/host_receive";
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  // A file that cannot be opened reads as an empty string, with no error raised.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Only a CR directly before LF is dropped, so a lone CR inside the text survives. At the end both
// characters are stripped: "a\r\nb\r\n" becomes "a\nb".
std::string Normalised(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Appends to the mailbox without clearing it, so pass an empty one. A missing manifest reads as
// empty text and ends in the "lists no message" error.
bool ComposeMailbox(const std::string& folder, ComposedMailbox& mailbox, std::string& error) {
  const std::string command = "/usr/bin/python3 " + SourceDir() + "/compose_mailbox.py " + folder;
  if (std::system(command.c_str()) != 0) {
    error = "compose_mailbox.py failed";
    return false;
  }
  std::istringstream manifest(ReadFileBytes(folder + "/manifest.txt"));
  std::string line;
  while (std::getline(manifest, line)) {
    std::istringstream words(line);
    std::string key, first, second;
    words >> key >> first >> second;
    // A message line opens a new entry in both raw and expected, which keeps their indexes paired.
    // The lines after it fill the newest entry, and those before the first message are skipped.
    if (key == "message") {
      mailbox.raw.push_back(ReadFileBytes(folder + "/" + first + ".eml"));
      mailbox.expected.emplace_back();
    } else if (mailbox.expected.empty()) {
      continue;
    } else if (key == "subject") {
      mailbox.expected.back().subject = Unhex(first);
    } else if (key == "client") {
      mailbox.expected.back().client = Unhex(first);
    } else if (key == "text") {
      mailbox.expected.back().text = Unhex(first);
    } else if (key == "attachment") {
      // Attachments keep manifest order. Name and content are both hex, so names with spaces and
      // binary content survive the split into words.
      mailbox.expected.back().attachments.emplace_back(Unhex(first), Unhex(second));
    }
  }
  if (mailbox.raw.empty()) error = "the manifest lists no message";
  return !mailbox.raw.empty();
}

ScratchTemp::ScratchTemp() {
  std::random_device random;
  // The system folder has to be looked up before the loop below redirects the variables it is
  // derived from.
  const fs::path base = fs::temp_directory_path() / ("tavrel-receive-" + std::to_string(random()));
  fs::create_directories(base);
  path_ = base.string() + static_cast<char>(fs::path::preferred_separator);
  for (const char* name : kTempVariables) {
    if (const char* old = std::getenv(name)) {
      // The old value is copied into saved_ before SetVariable runs, since changing the
      // environment may invalidate the pointer getenv returned.
      saved_.emplace_back(name, old);
    } else {
      // Variables that did not exist are listed apart, so the destructor can remove them again
      // instead of leaving them set.
      unset_.push_back(name);
    }
    SetVariable(name, path_);
  }
}

ScratchTemp::~ScratchTemp() {
  for (const auto& [name, value] : saved_) SetVariable(name.c_str(), value);
  for (const std::string& name : unset_) UnsetVariable(name.c_str());
  std::error_code ignored;
  // The error_code overload reports failure without throwing, so a file that cannot be removed
  // does not end the program from a destructor.
  fs::remove_all(PathOf(path_), ignored);
}

// Scans the scratch folder itself (root "") and then each work folder. Names come back relative to
// Path(), so path_ + name is the full path.
std::vector<std::string> ScratchTemp::Leftovers() const {
  std::vector<std::string> names;
  // On Linux the component's files sit one level down, in its own folder.
  std::vector<std::string> roots{""};
  for (const std::string& work : WorkFolders()) roots.push_back(work + "/");
  for (const std::string& root : roots) {
    std::error_code error;
    // Errors land in the error code and end the scan of that root only; a folder that cannot be
    // opened adds no names.
    for (fs::directory_iterator it(PathOf(path_ + root), error), end; !error && it != end;
         it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (name.rfind("msg", 0) == 0 || name.rfind("mes", 0) == 0) names.push_back(root + name);
    }
  }
  return names;
}

std::vector<std::string> ScratchTemp::WorkFolders() const {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(PathOf(path_), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Only directories count. The scratch folder's own name has the same prefix, but it is the
    // parent being listed and so does not appear here.
    if (name.rfind("tavrel-", 0) == 0 && it->is_directory(error)) names.push_back(name);
  }
  return names;
}

// Calls Leftovers anew, so the result shows the disk at this moment and not an earlier snapshot.
std::vector<std::string> ScratchTemp::LeftoverFiles() const {
  std::vector<std::string> files;
  for (const std::string& name : Leftovers())
    if (!fs::is_directory(PathOf(path_ + name))) files.push_back(name);
  return files;
}

std::vector<std::string> ScratchTemp::LeftoverFolders() const {
  std::vector<std::string> folders;
  for (const std::string& name : Leftovers())
    if (fs::is_directory(PathOf(path_ + name))) folders.push_back(name);
  return folders;
}

}  // namespace tavrel::testing
