// Shared bits of the transport tests: the skip on Windows for the server
// tests, short time-outs, message files and the retrieval files on disk.
#pragma once

#include <gtest/gtest.h>
#include "skip.h"

#include <set>
#include <string>

#include "platform/files.h"
#include "transport/mail_connection.h"

namespace tavrel::transport::testing {

#ifdef _WIN32
#define TAVREL_SKIP_WITHOUT_PEERS() TAVREL_SKIP_PLATFORM() << "the test servers run on Linux only"
#else
#define TAVREL_SKIP_WITHOUT_PEERS() (void)0
#endif

// Short enough that a silent server ends a test quickly.
inline Timeouts ShortTimeouts() { return Timeouts{3000, 500, 500}; }
// Generous for real servers on a busy machine, still far below the defaults.
inline Timeouts PeerTimeouts() { return Timeouts{10000, 10000, 20000}; }

inline std::set<std::string> RetrievalFiles() {
  std::string folder;
  std::set<std::string> names;
  if (!platform::TempDirectory(folder)) return names;
  platform::DirSearch search;
  platform::DirEntry entry;
  for (bool more = search.First(folder + "mes*.tmp", entry); more; more = search.Next(entry)) {
    names.insert(entry.name);
  }
  return names;
}

inline std::string ReadFile(const std::string& path) {
  platform::File file;
  std::string text;
  if (!file.Open(path, platform::File::Mode::Read)) return "<cannot open>";
  char buffer[4096];
  for (long long n; (n = file.Read(buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// A message file in the temporary folder, removed afterwards.
class TempMessage {
 public:
  explicit TempMessage(const std::string& content) {
    std::string folder;
    EXPECT_TRUE(platform::TempDirectory(folder) && platform::MakeTempFile(folder, "tst", path_));
    platform::File file;
    EXPECT_TRUE(file.Open(path_, platform::File::Mode::Write) && file.Write(content));
  }
  ~TempMessage() { platform::RemoveFile(path_); }
  TempMessage(const TempMessage&) = delete;
  TempMessage& operator=(const TempMessage&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tavrel::transport::testing
