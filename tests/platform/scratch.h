// A private folder under the temporary directory for one test, removed with
// everything in it afterwards. Built on the layer itself, so a test of the
// search also shows the search is good enough to clean up with.
#pragma once

#include <atomic>
#include <string>

#include "platform/files.h"
#include "platform/sysinfo.h"

namespace tavrel::platform::testing {

inline void RemoveTree(const std::string& folder) {  // folder ends with a separator
  DirSearch search;
  DirEntry entry;
  for (bool more = search.First(folder + "*", entry); more; more = search.Next(entry)) {
    if (entry.name == "." || entry.name == "..") continue;
    std::string path = folder + entry.name;
    if (entry.isDirectory) {
      RemoveTree(path + kPathSeparator);
      RemoveFolder(path);
    } else {
      RemoveFile(path);
    }
  }
}

class ScratchFolder {
 public:
  ScratchFolder() {
    static std::atomic<int> serial{0};
    std::string temp;
    if (!TempDirectory(temp)) return;
    std::string path = temp + "tavrel-platform-" + std::to_string(ProcessId()) + "-" +
                       std::to_string(serial.fetch_add(1));
    if (MakeFolder(path)) path_ = path + kPathSeparator;
  }
  ~ScratchFolder() {
    if (path_.empty()) return;
    RemoveTree(path_);
    RemoveFolder(path_.substr(0, path_.size() - 1));
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  // The folder with its final separator.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tavrel::platform::testing
