// What a connection tells the protocol log as it talks: the lines it sends
// and receives, the secrets it sends (so the log shows them masked), the
// size of message data instead of its contents, and events such as the
// start of TLS. The connection only calls; what is written, and where, is
// the implementer's (transcript_log.h). No call may fail the connection.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrel::transport {

class SessionLog {
 public:
  // text: bytes as they went out or came in, line ends included; several
  // lines at once are allowed.
  virtual void Sent(std::string_view text) = 0;
  // A line holding a password, a SASL answer or a token: only its command
  // word (and the mechanism of an AUTH) may be shown.
  virtual void SentSecret(std::string_view text) = 0;
  virtual void Received(std::string_view text) = 0;
  // Message data summed up: sent true for DATA, false for a RETR body.
  virtual void Transfer(bool sent, std::uint64_t lines, std::uint64_t bytes) = 0;
  // Plain ASCII: "connect host:port", "TLS started".
  virtual void Event(std::string_view text) = 0;
  // A value to mask wherever it would appear from now on, until the log
  // forgets its secrets (at the end of the caller's call).
  virtual void Secret(std::string_view secret) = 0;

 protected:
  ~SessionLog() = default;
};

}  // namespace tavrel::transport
