// A MailConnection whose socket is a queue of what the server sends: each
// receive takes the front piece (cut to the receiver's size), and an empty
// queue is the end of the stream. What the client sends is dropped unless
// keepSends is set. The TLS handshake is not played: it gives tlsResult and
// leaves "<TLS>" among the kept sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

#include "transport/mail_connection.h"
#include "fuzz_support.h"

namespace tavrel::fuzz {

class FakeServer : public transport::MailConnection {
 public:
  // No time-outs: the fake never blocks, and a deadline over a whole reply
  // would make results depend on how fast an instrumented build runs.
  FakeServer() : MailConnection(transport::Timeouts{1, 0, 0}) {}
  // The base destructor would reach the real socket hooks.
  ~FakeServer() override { Quit(); }

  void Say(std::string_view text) { incoming.emplace_back(text); }
  // A POP3 greeting and a USER/PASS login that the server accepts.
  bool LogInToPop3() {
    Say("+OK ready\r\n");
    Say("+OK user\r\n");
    Say("+OK logged in\r\n");
    return ConnectServer("127.0.0.1", "user", "secret", 1) == 1;
  }
  void SayInPieces(std::string_view text, std::uint32_t seed, std::size_t maxPiece) {
    for (std::string_view piece : Pieces(text, seed, maxPiece)) incoming.emplace_back(piece);
  }

  std::deque<std::string> incoming;
  bool keepSends = false;
  std::string sent;
  platform::TlsResult tlsResult = platform::TlsResult::Ok;
  int tlsStarts = 0;

 protected:
  bool OpenSocket(const std::string&, std::uint16_t) override { return true; }
  bool SocketSend(const void* data, std::size_t size, int) override {
    if (keepSends) sent.append(static_cast<const char*>(data), size);
    return true;
  }
  platform::TlsResult SocketStartTls(const std::string&, const std::string&) override {
    ++tlsStarts;
    if (keepSends) sent += "<TLS>";
    return tlsResult;
  }
  long long SocketReceive(void* buffer, std::size_t size, int) override {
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
  void SocketClose() override {}
};

}  // namespace tavrel::fuzz
