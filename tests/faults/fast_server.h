// A mail server inside the test process, fast enough for mailboxes of tens
// of thousands of messages: POP3 with a generated mailbox, or SMTP that takes
// every message and keeps only a count. One thread, one connection at a
// time, any number of connections in turn. Linux only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace tavrel::testing {

// A message as the server sends it: head, then line repeated repeat times,
// then tail. A large message is never held whole.
struct ServedMessage {
  std::string head;
  std::string line;
  std::size_t repeat = 0;
  std::string tail;
  std::size_t Size() const { return head.size() + line.size() * repeat + tail.size(); }
};

class FastMailServer {
 public:
  FastMailServer() = default;
  ~FastMailServer();
  FastMailServer(const FastMailServer&) = delete;
  FastMailServer& operator=(const FastMailServer&) = delete;

  // POP3: STAT answers count messages (and statSize octets, or the real
  // total when it is 0); RETR n serves message(n) for n up to served, and
  // -ERR beyond. False when it cannot listen on address:110.
  bool StartPop3(const std::string& address, std::uint32_t count,
                 std::function<ServedMessage(std::uint32_t)> message,
                 std::uint32_t served = 0xFFFFFFFFu, std::uint64_t statSize = 0);
  // SMTP on address:25, accepting every message.
  bool StartSmtp(const std::string& address);
  void Stop();

  std::uint32_t Retrieved() const { return retrieved_.load(); }  // RETR answered +OK
  std::uint32_t Refused() const { return refused_.load(); }      // RETR answered -ERR
  std::uint32_t Deleted() const { return deleted_.load(); }
  std::uint32_t Accepted() const { return accepted_.load(); }    // SMTP messages

 private:
  bool Listen(const std::string& address, int port);
  void Serve(int client);
  void ServePop3(int client);
  void ServeSmtp(int client);

  bool pop3_ = true;
  std::uint32_t count_ = 0;
  std::uint32_t served_ = 0;
  std::uint64_t statSize_ = 0;
  std::function<ServedMessage(std::uint32_t)> message_;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint32_t> retrieved_{0}, refused_{0}, deleted_{0}, accepted_{0};
  std::thread thread_;
};

}  // namespace tavrel::testing
