// A MailConnection whose socket is a queue of what the server sends: each
// receive takes the front piece (cut to the receiver's size), and an empty
// queue is the end of the stream. What the client sends is dropped.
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
  FakeServer() : MailConnection(transport::Timeouts{1, 1, 1}) {}
  // The base destructor would reach the real socket hooks.
  ~FakeServer() override { Quit(); }

  void Say(std::string_view text) { incoming.emplace_back(text); }
  void SayInPieces(std::string_view text, std::uint32_t seed, std::size_t maxPiece) {
    for (std::string_view piece : Pieces(text, seed, maxPiece)) incoming.emplace_back(piece);
  }

  std::deque<std::string> incoming;

 protected:
  bool OpenSocket(const std::string&, std::uint16_t) override { return true; }
  bool SocketSend(const void*, std::size_t, int) override { return true; }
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
