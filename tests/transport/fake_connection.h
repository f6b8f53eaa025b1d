// A MailConnection whose socket is a script: each entry of incoming is what
// one receive returns (cut to the receiver's size if longer), and an empty
// queue is the end of the stream. Everything sent is recorded.
#pragma once

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "transport/mail_connection.h"

namespace tavrel::transport::testing {

class FakeConnection : public MailConnection {
 public:
  explicit FakeConnection(Timeouts timeouts = {}) : MailConnection(timeouts) {}
  // The base destructor would reach the real socket hooks.
  ~FakeConnection() override { Quit(); }

  std::deque<std::string> incoming;
  std::vector<std::string> sends;
  std::string openedHost;
  std::uint16_t openedPort = 0;
  bool openSucceeds = true;
  bool sendsSucceed = true;
  int receives = 0;
  int closes = 0;
  // The TLS handshake is not played: it answers tlsResult and leaves a
  // "<TLS>" mark among the sends, so a test sees what went before and after.
  platform::TlsResult tlsResult = platform::TlsResult::Ok;
  int tlsStarts = 0;

  std::string Sent() const {
    std::string all;
    for (const std::string& s : sends) all += s;
    return all;
  }

 protected:
  bool OpenSocket(const std::string& host, std::uint16_t port) override {
    openedHost = host;
    openedPort = port;
    return openSucceeds;
  }
  bool SocketSend(const void* data, std::size_t size, int) override {
    if (!sendsSucceed) return false;
    sends.emplace_back(static_cast<const char*>(data), size);
    return true;
  }
  long long SocketReceive(void* buffer, std::size_t size, int) override {
    ++receives;
    if (incoming.empty()) return 0;
    std::string& front = incoming.front();
    const std::size_t n = front.size() < size ? front.size() : size;
    std::memcpy(buffer, front.data(), n);
    if (n == front.size()) {
      incoming.pop_front();
    } else {
      front.erase(0, n);
    }
    return static_cast<long long>(n);
  }
  void SocketShutdownSend() override {}
  void SocketClose() override { ++closes; }
  platform::TlsResult SocketStartTls(const std::string&, const std::string&) override {
    ++tlsStarts;
    sends.emplace_back("<TLS>");
    return tlsResult;
  }
};

}  // namespace tavrel::transport::testing
