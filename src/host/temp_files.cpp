// The registries of temporary files and message folders, their removal, and
// reading a whole file, or a received text when a property asks for it. Removal failures are ignored: a file that cannot go
// stays behind, and the registry is emptied all the same.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "platform/files.h"
#include "host/addin.h"
#include "host/limits.h"

namespace tavrel::host {
namespace {

// Growth step for a file that turns out longer than its size said.
constexpr std::size_t kReadGrowth = 65536;

}  // namespace

void AddIn::AddTempFile(const std::string& path) { tempFiles.push_back(path); }

void AddIn::DeleteTempFiles() {
  for (const std::string& path : tempFiles) platform::RemoveFile(path);
  tempFiles.clear();
}

void AddIn::AddTempFolder(const std::string& folder) { tempFolders.push_back(folder); }

namespace {

// The newest entry is the usual one to go, so the search runs from the end.
void Forget(std::vector<std::string>& registry, const std::string& entry) {
  for (auto it = registry.rbegin(); it != registry.rend(); ++it)
    if (*it == entry) {
      registry.erase(std::next(it).base());
      return;
    }
}

}  // namespace

// What cannot go now stays registered, for the clean-up of the store.
void AddIn::DropTempFile(const std::string& path) {
  if (platform::RemoveFile(path)) Forget(tempFiles, path);
}

void AddIn::DropTempFolder(const std::string& folder) {
  if (platform::RemoveFolderTree(folder)) Forget(tempFolders, folder);
}

// Disconnect after a large download spends its time here: each tree goes
// by the platform's fewest calls, relative to the folder being emptied.
void AddIn::RemoveTempFolders() {
  for (const std::string& folder : tempFolders) platform::RemoveFolderTree(folder);
  tempFolders.clear();
}

std::string AddIn::ReadWholeFile(platform::File& file, std::size_t cap) {
  // One buffer, sized once from what the file holds past the position; it
  // grows only for a file that grows while being read.
  const std::int64_t size = file.Size();
  const std::int64_t at = file.Tell();
  const std::uint64_t left = size > at && at >= 0 ? static_cast<std::uint64_t>(size - at) : 0;
  std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(left, cap)), '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == text.size()) {
      if (filled >= cap) break;
      char probe[4096];
      const long long got = file.Read(probe, std::min(sizeof probe, cap - filled));
      if (got <= 0) break;
      text.resize(std::min(cap, std::max(filled * 2, filled + kReadGrowth)));
      std::memcpy(&text[filled], probe, static_cast<std::size_t>(got));
      filled += static_cast<std::size_t>(got);
      continue;
    }
    const long long got = file.Read(&text[filled], text.size() - filled);
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  text.resize(filled);
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  file.Close();
  return text;
}

bool ReadStoredText(const std::string& path, std::string& text) {
  try {
    platform::File file;
    if (!file.Open(path, platform::File::Mode::Read)) return false;
    text = AddIn::ReadWholeFile(file, limits::kMaxStoredText);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool RecordText(const std::string& held, const std::string& file, std::string& text) {
  if (file.empty()) {
    text = held;
    return true;
  }
  return ReadStoredText(file, text);
}

}  // namespace tavrel::host
