// A private folder under the temporary directory for one test, removed with
// everything in it afterwards. Built on the layer itself, so a test of the
// search also shows the search is good enough to clean up with.
#pragma once

#include <atomic>
#include <cstdlib>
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

// Points the temporary directory at folder for its life (TMPDIR; TMP and
// TEMP on Windows), so objects made meanwhile keep their folders there, out
// of reach of other processes' sweeps of the real one.
class TempDirectoryAt {
 public:
  explicit TempDirectoryAt(const std::string& folder) {
    for (std::size_t i = 0; i < kCount; ++i) {
      const char* old = std::getenv(kNames[i]);
      had_[i] = old != nullptr;
      if (old) old_[i] = old;
      Set(kNames[i], folder.c_str());
    }
  }
  ~TempDirectoryAt() {
    for (std::size_t i = 0; i < kCount; ++i) Set(kNames[i], had_[i] ? old_[i].c_str() : nullptr);
  }
  TempDirectoryAt(const TempDirectoryAt&) = delete;
  TempDirectoryAt& operator=(const TempDirectoryAt&) = delete;

 private:
#ifdef _WIN32
  static constexpr const char* kNames[] = {"TMP", "TEMP"};
  static void Set(const char* name, const char* value) { _putenv_s(name, value ? value : ""); }
#else
  static constexpr const char* kNames[] = {"TMPDIR"};
  static void Set(const char* name, const char* value) {
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
#endif
  static constexpr std::size_t kCount = sizeof kNames / sizeof kNames[0];
  bool had_[kCount] = {};
  std::string old_[kCount];
};

}  // namespace tavrel::platform::testing
