// A private folder under the temporary directory for one test, removed with
// everything in it afterwards. Built on the layer itself, so a test of the
// search also shows the search is good enough to clean up with.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "charset/cp1251.h"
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

// Whether the system itself, asked through the standard library and not
// through this layer, can store a Cyrillic name in folder. Wine cannot when
// its Unix locale is not a UTF-8 one (e.g. LC_ALL names a locale that is not
// installed); real Windows and Linux always can.
inline bool SystemTakesCyrillicNames(const std::string& folder) {
  namespace fs = std::filesystem;
  fs::path probe = fs::path(charset::Cp1251ToUtf16(folder)) / fs::path(std::u16string(u"проба"));
  bool ok = std::ofstream(probe).good();
  std::error_code ignored;
  fs::remove(probe, ignored);
  return ok;
}

inline const char* kNoCyrillicNames =
    "the system cannot store Cyrillic file names here (under Wine: the Unix locale in LC_ALL is not "
    "an installed UTF-8 locale; generate ru_RU.UTF-8)";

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
