// TCP over Winsock 2 (IPv4 and IPv6 out, IPv4 listening). Sockets stay non-blocking underneath and every
// wait goes through select, so a time-out bounds each wait for progress.
// Winsock raises no signal on a vanished peer; the send simply fails.
// Bad input (an unknown host, a closed socket) gives false or -1.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/socket.h"

namespace tavrel::platform {
namespace {

using Clock = std::chrono::steady_clock;

SOCKET Sock(std::intptr_t fd) { return static_cast<SOCKET>(fd); }
constexpr std::intptr_t kClosed = -1;  // INVALID_SOCKET seen through intptr_t

bool SetNonBlocking(SOCKET s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}

enum class Ready { Read, Write, Connect };

// Waits until s is ready; false on a time-out or an error. A connect that
// fails shows in the exception set, so it counts as ready and is judged by
// the caller through SO_ERROR.
bool WaitFor(SOCKET s, Ready what, int timeoutMs) {
  fd_set fds, errors;
  FD_ZERO(&fds);
  FD_ZERO(&errors);
  FD_SET(s, &fds);
  FD_SET(s, &errors);
  timeval tv{};
  timeval* limit = nullptr;
  if (timeoutMs > 0) {
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    limit = &tv;
  }
  int r = select(0, what == Ready::Read ? &fds : nullptr, what == Ready::Read ? nullptr : &fds,
                 what == Ready::Connect ? &errors : nullptr, limit);
  return r > 0;
}

ConnectError ErrorOf(int error) {
  switch (error) {
    case WSAECONNREFUSED: return ConnectError::Refused;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
    case WSAEHOSTDOWN: return ConnectError::Unreachable;
    case WSAETIMEDOUT: return ConnectError::TimedOut;
    default: return ConnectError::Other;
  }
}

ConnectError ConnectOne(SOCKET s, const sockaddr* addr, int len, int timeoutMs) {
  if (connect(s, addr, len) == 0) return ConnectError::None;
  const int started = WSAGetLastError();
  if (started != WSAEWOULDBLOCK) return ErrorOf(started);
  if (!WaitFor(s, Ready::Connect, timeoutMs)) return ConnectError::TimedOut;
  int error = 0;
  int size = sizeof error;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
    return ConnectError::Other;
  return error == 0 ? ConnectError::None : ErrorOf(error);
}

void SetNoDelay(SOCKET s) {
  BOOL one = TRUE;
  // The transport hands over whole buffers; Nagle would only add delay.
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

void CloseFd(std::intptr_t& fd) {
  if (fd == kClosed) return;
  closesocket(Sock(fd));
  fd = kClosed;
}

}  // namespace

bool StartSocketLayer() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 0), &data) != 0) return false;
  if (LOBYTE(data.wVersion) != 2) {
    WSACleanup();
    return false;
  }
  return true;
}

void StopSocketLayer() { WSACleanup(); }

// ---- TcpSocket ----

TcpSocket::~TcpSocket() { Close(); }

TcpSocket::TcpSocket(TcpSocket&& other) noexcept : fd_(other.fd_), drained_(other.drained_) {
  other.fd_ = kClosed;
}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    drained_ = other.drained_;
    other.fd_ = kClosed;
  }
  return *this;
}

bool TcpSocket::Connect(const std::string& host, std::uint16_t port, int timeoutMs) {
  Close();
  connectError_ = ConnectError::Other;
  if (host.empty() || port == 0) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  const int resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (resolved != 0 || !list) {
    if (resolved == WSAHOST_NOT_FOUND || resolved == WSANO_DATA || resolved == WSATRY_AGAIN ||
        resolved == WSANO_RECOVERY)
      connectError_ = ConnectError::NoSuchHost;
    if (list) freeaddrinfo(list);
    return false;
  }
  ConnectError why = ConnectError::None;
  // The addresses in the resolver's order, each within the time-out.
  for (addrinfo* a = list; a; a = a->ai_next) {
    SOCKET s = socket(a->ai_family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
      why = detail::MoreTelling(why, ConnectError::Other);
      continue;
    }
    // Not inherited by processes the host starts.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    const ConnectError error =
        SetNonBlocking(s) ? ConnectOne(s, a->ai_addr, static_cast<int>(a->ai_addrlen), timeoutMs)
                          : ConnectError::Other;
    why = detail::MoreTelling(why, error);
    if (error == ConnectError::None) {
      SetNoDelay(s);
      fd_ = static_cast<std::intptr_t>(s);
      break;
    }
    closesocket(s);
  }
  freeaddrinfo(list);
  connectError_ = fd_ != kClosed ? ConnectError::None
                                 : (why == ConnectError::None ? ConnectError::Other : why);
  return fd_ != kClosed;
}

bool TcpSocket::IsOpen() const { return fd_ != kClosed; }

bool TcpSocket::SendAll(const void* data, std::size_t size, int timeoutMs) {
  if (fd_ == kClosed) return false;
  const SOCKET s = Sock(fd_);
  const char* p = static_cast<const char*>(data);
  // The time-out bounds the whole send, so a peer that takes one byte now
  // and then cannot stretch it without end.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (size > 0) {
    int chunk = size > 0x10000000u ? 0x10000000 : static_cast<int>(size);
    int n = send(s, p, chunk, 0);
    if (n > 0) {
      p += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      int left = 0;
      if (timeoutMs > 0) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (ms <= 0) return false;
        left = static_cast<int>(ms);
      }
      if (!WaitFor(s, Ready::Write, left)) return false;
      continue;
    }
    return false;
  }
  return true;
}

long long TcpSocket::Receive(void* buffer, std::size_t size, int timeoutMs) {
  if (fd_ == kClosed || size == 0) return -1;
  const SOCKET s = Sock(fd_);
  int chunk = size > 0x10000000u ? 0x10000000 : static_cast<int>(size);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Waiting first saves the receive that would only say "nothing yet".
  bool wait = drained_;
  for (;;) {
    if (wait) {
      int left = 0;
      if (timeoutMs > 0) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (ms <= 0) return -1;
        left = static_cast<int>(ms);
      }
      if (!WaitFor(s, Ready::Read, left)) return -1;
    }
    int n = recv(s, static_cast<char*>(buffer), chunk, 0);
    if (n >= 0) {
      drained_ = n < chunk;
      return n;
    }
    if (WSAGetLastError() != WSAEWOULDBLOCK) return -1;
    wait = true;
  }
}

void TcpSocket::ShutdownSend() {
  if (fd_ != kClosed) shutdown(Sock(fd_), SD_SEND);
}

void TcpSocket::ShutdownBoth() {
  if (fd_ != kClosed) shutdown(Sock(fd_), SD_BOTH);
}

void TcpSocket::Close() { CloseFd(fd_); }

// ---- TcpListener ----

TcpListener::~TcpListener() { Close(); }

TcpListener::TcpListener(TcpListener&& other) noexcept : fd_(other.fd_) { other.fd_ = kClosed; }

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = kClosed;
  }
  return *this;
}

bool TcpListener::Listen(const std::string& address, std::uint16_t port) {
  Close();
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) return false;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  // Windows lets SO_REUSEADDR steal a port in use; exclusive use is the safe
  // way to get what the POSIX option means.
  BOOL one = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  if (!SetNonBlocking(s) || bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(s, 16) != 0) {
    closesocket(s);
    return false;
  }
  fd_ = static_cast<std::intptr_t>(s);
  return true;
}

bool TcpListener::IsOpen() const { return fd_ != kClosed; }

std::uint16_t TcpListener::Port() const {
  sockaddr_in sa{};
  int len = sizeof sa;
  if (fd_ == kClosed || getsockname(Sock(fd_), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

bool TcpListener::Accept(TcpSocket& connection, int timeoutMs) {
  if (fd_ == kClosed) return false;
  const SOCKET s = Sock(fd_);
  for (;;) {
    SOCKET c = accept(s, nullptr, nullptr);
    if (c != INVALID_SOCKET) {
      // Said again rather than trusted to come from the listener.
      if (!SetNonBlocking(c)) {
        closesocket(c);
        return false;
      }
      SetNoDelay(c);
      connection.Close();
      connection.fd_ = static_cast<std::intptr_t>(c);
      return true;
    }
    int error = WSAGetLastError();
    if (error == WSAECONNRESET) continue;
    if (error != WSAEWOULDBLOCK) return false;
    if (!WaitFor(s, Ready::Read, timeoutMs)) return false;
  }
}

void TcpListener::Close() { CloseFd(fd_); }

}  // namespace tavrel::platform
