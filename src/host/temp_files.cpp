// The registries of temporary files and message folders, their removal, and
// reading a whole file. Removal failures are ignored: a file that cannot go
// stays behind, and the registry is emptied all the same.
#include <vector>

#include "platform/files.h"
#include "host/addin.h"

namespace tavrel::host {

void AddIn::AddTempFile(const std::string& path) { tempFiles.push_back(path); }

void AddIn::DeleteTempFiles() {
  for (const std::string& path : tempFiles) platform::RemoveFile(path);
  tempFiles.clear();
}

void AddIn::AddTempFolder(const std::string& folder) { tempFolders.push_back(folder); }

void AddIn::RemoveTempFolders() {
  for (const std::string& folder : tempFolders) {
    DeleteFolderTree(folder);
    platform::RemoveFolder(folder);
  }
  tempFolders.clear();
}

void AddIn::DeleteFolderTree(const std::string& folder) {
  // Collected first, so removing entries cannot disturb the search.
  std::vector<platform::DirEntry> entries;
  {
    platform::DirSearch search;
    platform::DirEntry entry;
    for (bool found = search.First(folder + "*.*", entry); found; found = search.Next(entry))
      if (entry.name != "." && entry.name != "..") entries.push_back(entry);
  }
  for (const platform::DirEntry& entry : entries) {
    const std::string path = folder + entry.name;
    if (entry.isDirectory) {
      DeleteFolderTree(path + platform::kPathSeparator);
      platform::RemoveFolder(path);
    } else {
      platform::RemoveFile(path);
    }
  }
}

std::string AddIn::ReadWholeFile(platform::File& file) {
  std::string text;
  const std::int64_t size = file.Size();
  std::string piece(size > 0 ? static_cast<std::size_t>(size) : 1024, '\0');
  for (;;) {
    const long long got = file.Read(piece.data(), piece.size());
    if (got <= 0) break;
    for (long long i = 0; i < got; ++i)
      if (piece[static_cast<std::size_t>(i)] != '\0') text.push_back(piece[static_cast<std::size_t>(i)]);
  }
  file.Close();
  return text;
}

}  // namespace tavrel::host
