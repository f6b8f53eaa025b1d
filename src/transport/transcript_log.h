// The protocol log as a file: every line a connection sends or receives,
// with the local time and "->" or "<-", secrets masked, message data as a
// count of lines and bytes, and the messages the component reports. The
// file is opened for append when the first line of a call comes and closed
// by EndCall; it is created 0600 on Linux and turned over to NAME.1 before
// it would pass kMaxLogBytes. Lines are UTF-8: what the server sent outside
// printable ASCII is written as \xHH, so no byte of it reaches a terminal.
// A log that cannot be written never fails anything: the failure is noted
// for the caller to report once, and the call goes on without the log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "transport/session_log.h"

namespace tavrel::transport {

class TranscriptLog final : public SessionLog {
 public:
  TranscriptLog() = default;
  ~TranscriptLog();
  TranscriptLog(const TranscriptLog&) = delete;
  TranscriptLog& operator=(const TranscriptLog&) = delete;

  // windows-1251 path as every path of the component; "" turns the log off.
  // A new path may fail (and be reported) once more.
  void SetPath(const std::string& path);
  const std::string& Path() const { return path_; }
  bool Enabled() const { return !path_.empty(); }

  // A message the component reported (UTF-8), with its time.
  void Message(std::string_view utf8);
  // Closes the file and wipes the secrets: the end of one call.
  void EndCall();
  // True once after the first failure to open or write since SetPath.
  bool TakeFailure();

  // SessionLog.
  void Sent(std::string_view text) override;
  void SentSecret(std::string_view text) override;
  void Received(std::string_view text) override;
  void Transfer(bool sent, std::uint64_t lines, std::uint64_t bytes) override;
  void Event(std::string_view text) override;
  void Secret(std::string_view secret) override;

 private:
  void Lines(std::string_view mark, std::string_view text);
  void Write(std::string_view mark, std::string_view shown);
  bool Open();

  std::string path_;
  platform::File file_;
  std::int64_t size_ = 0;
  bool failedThisCall_ = false;
  bool failed_ = false;
  bool reported_ = false;
  std::vector<std::string> secrets_;
};

namespace detail {
// What SentSecret shows of a line: "AUTH PLAIN ****", "PASS ****", "****".
std::string MaskedCommand(std::string_view line);
// One line for the log: secrets replaced by "****", then every byte outside
// printable ASCII as \xHH (utf8: well-formed UTF-8 letters stay, C1 controls
// do not), cut after kMaxLoggedLine bytes.
std::string LogLine(std::string_view line, const std::vector<std::string>& secrets, bool utf8);
}  // namespace detail

}  // namespace tavrel::transport
