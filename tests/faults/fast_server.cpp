// The in-process mail server: blocking sockets, line commands, replies
// written in large pieces.
#include "fast_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace tavrel::testing {
namespace {

// Loops because send() may take only part of the data on a blocking socket. Empty data succeeds
// without a call; false means the connection can take no more, and the callers then give up on it.
bool SendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // could end the whole test process.
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads one CR LF line into line (without the CR LF); false at the end.
bool ReadLine(int fd, std::string& pending, std::string& line) {
  for (;;) {
    // pending carries bytes received beyond the current line, so one connection must keep passing
    // the same string. If "STAT\r\nRE" arrives, "STAT" is returned and "RE" waits for the next
    // call.
    const std::size_t end = pending.find("\r\n");
    if (end != std::string::npos) {
      line = pending.substr(0, end);
      pending.erase(0, end + 2);
      return true;
    }
    char buffer[65536];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(n));
  }
}

// Dot-stuffing for lines of a piece that is made of whole lines.
std::string Stuffed(const std::string& piece) {
  std::string out;
  out.reserve(piece.size() + 16);
  // A piece is taken to begin at a line start, so ".a\r\n" becomes "..a\r\n". A piece starting in
  // mid-line could get a dot too many.
  bool lineStart = true;
  for (const char c : piece) {
    if (lineStart && c == '.') out += '.';
    out += c;
    lineStart = c == '\n';
  }
  return out;
}

}  // namespace

FastMailServer::~FastMailServer() { Stop(); }

// The socket is already listening when the thread starts, so a client may connect as soon as this
// returns true.
bool FastMailServer::Listen(const std::string& address, int port) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) return false;
  const int on = 1;
  // Lets the fixed port be bound again while connections of an earlier server linger in TIME_WAIT.
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
      listen(listener_, 8) != 0) {
    close(listener_);
    listener_ = -1;
    return false;
  }
  thread_ = std::thread([this] {
    while (!stopping_.load()) {
      pollfd p{listener_, POLLIN, 0};
      // The 100 ms limit lets an idle thread notice stopping_; a plain accept() would block until
      // another client came.
      if (poll(&p, 1, 100) <= 0) continue;
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      Serve(client);
      close(client);
    }
  });
  return true;
}

bool FastMailServer::StartPop3(const std::string& address, std::uint32_t count,
                               std::function<ServedMessage(std::uint32_t)> message,
                               std::uint32_t served, std::uint64_t statSize) {
  // The plain fields are set before Listen starts the thread that reads them without a lock.
  pop3_ = true;
  count_ = count;
  served_ = served;
  statSize_ = statSize;
  message_ = std::move(message);
  return Listen(address, 110);
}

bool FastMailServer::StartSmtp(const std::string& address) {
  pop3_ = false;
  return Listen(address, 25);
}

// Joins before closing, since the thread still polls listener_. The join also waits for a
// connection being served to end. A second call finds nothing left to do, so the destructor may
// follow an explicit Stop.
void FastMailServer::Stop() {
  stopping_.store(true);
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
  listener_ = -1;
}

void FastMailServer::Serve(int client) {
  if (pop3_)
    ServePop3(client);
  else
    ServeSmtp(client);
}

void FastMailServer::ServePop3(int client) {
  std::string pending;
  std::string line;
  if (!SendAll(client, "+OK fast\r\n")) return;
  while (ReadLine(client, pending, line)) {
    const std::string verb = line.substr(0, 4);
    // The number starts after the verb and one space: "RETR 12" gives 12, and a bare "RETR" gives
    // 0, which is refused below.
    const std::uint32_t n =
        (verb == "RETR" || verb == "DELE") && line.size() > 5
            ? static_cast<std::uint32_t>(std::strtoul(line.c_str() + 5, nullptr, 10))
            : 0;
    if (verb == "STAT") {
      std::uint64_t size = statSize_;
      // Summing calls message_ once per message, so it is limited to counts below 100000. With
      // count 3 and served 2, STAT announces 3 messages but adds up two.
      if (size == 0 && count_ < 100000)
        for (std::uint32_t i = 1; i <= count_ && i <= served_; ++i) size += message_(i).Size();
      if (!SendAll(client, "+OK " + std::to_string(count_) + " " + std::to_string(size) + "\r\n")) return;
    } else if (verb == "RETR") {
      if (n == 0 || n > count_ || n > served_) {
        ++refused_;
        if (!SendAll(client, "-ERR no such message\r\n")) return;
        continue;
      }
      const ServedMessage m = message_(n);
      // The octet count is taken before dot-stuffing, so the bytes on the wire may exceed it.
      std::string out = "+OK " + std::to_string(m.Size()) + " octets\r\n" + Stuffed(m.head);
      const std::string line = Stuffed(m.line);
      for (std::size_t i = 0; i < m.repeat; ++i) {
        out += line;
        // Sending at about 1 MiB bounds the memory a message with a huge repeat needs.
        if (out.size() >= (1u << 20)) {
          if (!SendAll(client, out)) return;
          out.clear();
        }
      }
      // The message must end in CR LF, or the closing dot would not stand on a line of its own.
      out += Stuffed(m.tail) + ".\r\n";
      if (!SendAll(client, out)) return;
      ++retrieved_;
    } else if (verb == "DELE") {
      // Only counted: the generated mailbox stays as it was.
      ++deleted_;
      if (!SendAll(client, "+OK deleted\r\n")) return;
    } else if (verb == "QUIT") {
      SendAll(client, "+OK bye\r\n");
      return;
    } else {
      if (!SendAll(client, "+OK\r\n")) return;
    }
  }
}

void FastMailServer::ServeSmtp(int client) {
  std::string pending;
  std::string line;
  if (!SendAll(client, "220 fast\r\n")) return;
  while (ReadLine(client, pending, line)) {
    if (line.rfind("DATA", 0) == 0) {
      if (!SendAll(client, "354 go on\r\n")) return;
      // Message lines are read and dropped up to the lone dot; a stuffed line such as ".." does
      // not end the loop.
      while (ReadLine(client, pending, line) && line != ".") {
      }
      ++accepted_;
      if (!SendAll(client, "250 taken\r\n")) return;
    } else if (line.rfind("QUIT", 0) == 0) {
      SendAll(client, "221 bye\r\n");
      return;
    } else if (!SendAll(client, "250 ok\r\n")) {
      return;
    }
  }
}

}  // namespace tavrel::testing
