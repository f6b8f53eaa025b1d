// What a protocol session talks through: one connected socket, TLS once
// started, and the time-outs for its waits. MailConnection is the channel
// the IMAP session runs on, so tests that substitute its socket reach IMAP
// as well.
#pragma once

#include <cstddef>
#include <string>

#include "platform/tls.h"

namespace tavrel::transport {

struct Timeouts {
  int connectMs = 30'000;
  int ioMs = 120'000;        // each whole reply, each send, each window of a transfer
  int endOfDataMs = 600'000;  // the reply after the message data: servers scan content then
  // The greeting on the port where TLS from the first byte is the custom
  // (465, 995) when the server string asked for plain text or STARTTLS: a
  // TLS server says nothing until it gets a ClientHello, so a long wait
  // would only hold the host. Never longer than ioMs.
  int implicitTlsPortGreetingMs = 10'000;
};

class Channel {
 public:
  virtual ~Channel() = default;
  // Every byte or false, within timeoutMs.
  virtual bool ChannelSend(const void* data, std::size_t size, int timeoutMs) = 0;
  // Bytes received (> 0), 0 at the end of the stream, -1 on an error or a
  // time-out.
  virtual long long ChannelReceive(void* buffer, std::size_t size, int timeoutMs) = 0;
  virtual platform::TlsResult ChannelStartTls(const std::string& host, const std::string& caPath) = 0;
  virtual void ChannelClose() = 0;
  virtual const Timeouts& ChannelTimeouts() const = 0;
};

}  // namespace tavrel::transport
