// Helpers of the parser tests: a scratch folder per test, whole-file reads
// and writes, and a comparison of a message folder with an expected tree.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"

namespace tavrel::mime::test {

namespace fs = std::filesystem;

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Through the platform layer, which maps windows-1251 names to the file system.
inline std::string ReadNamed(const std::string& path) {
  platform::File file;
  std::string out;
  if (!file.Open(path, platform::File::Mode::Read)) return "<cannot open " + path + ">";
  char block[4096];
  for (long long got; (got = file.Read(block, sizeof block)) > 0;) out.append(block, static_cast<std::size_t>(got));
  return out;
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline fs::path SourceDir() {
  const char* dir = std::getenv("TAVREL_SOURCE_DIR");
  return dir ? fs::path(dir) : fs::path(".");
}

// A fresh, empty folder named after the running test, holding "message/"
// (the message folder) and room for the message file beside it.
class Scratch {
 public:
  Scratch() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    root_ = ProcessRoot() / name;
    fs::remove_all(root_);
    fs::create_directories(root_ / "message");
  }
  ~Scratch() {
    if (::testing::Test::HasFailure()) return;
    fs::remove_all(root_);
    std::error_code unused;
    fs::remove(root_.parent_path(), unused);  // only when no other scratch is left in it
  }
  const fs::path& root() const { return root_; }
  fs::path folder() const { return root_ / "message"; }
  // The folder as the engine takes it, ending with a separator.
  std::string FolderArg() const { return folder().string() + platform::kPathSeparator; }
  std::string Message(const std::string& bytes) const {
    const fs::path path = root_ / "message.eml";
    WriteBytes(path, bytes);
    return path.string();
  }

 private:
  // Other runs of these tests on the machine (other checkouts) get roots of their own.
  static const fs::path& ProcessRoot() {
    static const fs::path root =
        fs::temp_directory_path() / ("tavrel-parse-tests-" + std::to_string(std::random_device()()));
    return root;
  }
  fs::path root_;
};

// Files under dir by relative path. Files of Text and Html get their names
// from the temporary-file maker, so they are keyed by folder and content.
inline std::multiset<std::pair<std::string, std::string>> Tree(const fs::path& dir) {
  std::multiset<std::pair<std::string, std::string>> files;
  if (!fs::exists(dir)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_directory()) {
      files.emplace(fs::relative(entry.path(), dir).generic_string() + "/", "");
      continue;
    }
    const std::string rel = fs::relative(entry.path(), dir).generic_string();
    const std::string parent = fs::relative(entry.path().parent_path(), dir).generic_string();
    const std::string content = ReadBytes(entry.path());
    if (parent == "Text" || parent == "Html") {
      files.emplace(parent + "/*", content);
    } else {
      files.emplace(rel, content);
    }
  }
  return files;
}

}  // namespace tavrel::mime::test
