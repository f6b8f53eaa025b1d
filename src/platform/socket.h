// A blocking TCP client socket (IPv4 or IPv6) with time-outs. The only code that knows
// Winsock or BSD sockets. A send to a peer that has gone never raises a signal:
// it is a failed send. Time-outs are in milliseconds; 0 or less waits for ever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrel::platform {

// Starts the socket layer (Windows: WSAStartup 2.0). False when it is not
// available in version 2; the caller shows its message. Linux: always true.
// Each successful call is balanced by StopSocketLayer.
bool StartSocketLayer();
void StopSocketLayer();

// Why the last Connect failed, for the caller's message.
enum class ConnectError {
  None,
  NoSuchHost,   // the name does not resolve
  Refused,      // nothing listens on the port (RST)
  Unreachable,  // no route to the network or the host
  TimedOut,     // no answer within the time-out
  Other,
};

namespace detail {
// Of two reasons, the one that tells the user more: a refusal says the
// host is there, a time-out only that nothing answered.
inline ConnectError MoreTelling(ConnectError a, ConnectError b) {
  const auto rank = [](ConnectError e) {
    switch (e) {
      case ConnectError::Refused: return 4;
      case ConnectError::Unreachable: return 3;
      case ConnectError::TimedOut: return 2;
      case ConnectError::Other: return 1;
      default: return 0;
    }
  };
  return rank(b) > rank(a) ? b : a;
}
}  // namespace detail

class TcpSocket {
 public:
  TcpSocket() = default;
  ~TcpSocket();
  TcpSocket(TcpSocket&& other) noexcept;
  TcpSocket& operator=(TcpSocket&& other) noexcept;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Resolves host (a name, a dotted IPv4 address or an IPv6 literal) for
  // either family and tries each address in turn, each within timeoutMs.
  // False when none connects; the socket is then closed.
  bool Connect(const std::string& host, std::uint16_t port, int timeoutMs);
  // After a failed Connect: why the last address tried failed (a refusal
  // by one address outranks a time-out of another, so the report names
  // what the user can check).
  ConnectError LastConnectError() const { return connectError_; }
  bool IsOpen() const;
  // Sends every byte within timeoutMs for the whole call; false on an
  // error, a closed peer or a time-out.
  bool SendAll(const void* data, std::size_t size, int timeoutMs);
  // One receive: bytes received (> 0), 0 at the end of the stream, -1 on an
  // error or a time-out.
  long long Receive(void* buffer, std::size_t size, int timeoutMs);
  void ShutdownSend();
  void ShutdownBoth();
  void Close();

 private:
  friend class TcpListener;
  std::intptr_t fd_ = -1;
  // The last receive emptied the socket's queue, so the next one waits for
  // data before it tries (a reply to a command is rarely there already).
  bool drained_ = false;
  ConnectError connectError_ = ConnectError::None;
};

// A listening IPv4 TCP socket, so tests and tools can stand up a local peer
// without knowing the system's sockets. Movable, not copyable.
class TcpListener {
 public:
  TcpListener() = default;
  ~TcpListener();
  TcpListener(TcpListener&& other) noexcept;
  TcpListener& operator=(TcpListener&& other) noexcept;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Listens on a dotted IPv4 address; port 0 takes a free port. False on
  // any failure (address in use included).
  bool Listen(const std::string& address, std::uint16_t port);
  bool IsOpen() const;
  // The port listened on, 0 when not listening.
  std::uint16_t Port() const;
  // Waits for one connection and hands it over to connection (closing what
  // it held). False on an error or a time-out.
  bool Accept(TcpSocket& connection, int timeoutMs);
  void Close();

 private:
  std::intptr_t fd_ = -1;
};

}  // namespace tavrel::platform
