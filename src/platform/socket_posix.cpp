// TCP over BSD sockets (IPv4 and IPv6 out, IPv4 listening). Sockets stay non-blocking underneath and every
// wait goes through poll, so a time-out bounds each wait for progress. A send
// to a peer that has gone is a failed send (MSG_NOSIGNAL), never SIGPIPE.
// Bad input (an unknown host, a closed socket) gives false or -1.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/socket.h"

namespace tavrel::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Reads the flags first so that the other status flags survive. Connect, Listen and Accept close
// the descriptor when this fails.
bool SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Waits until fd is ready for events; false on a time-out or an error.
// A signal does not shorten the wait.
bool WaitFor(int fd, short events, int timeoutMs) {
  // The deadline is fixed once, so a wait resumed after a signal gets only the rest: of 5000 ms, a
  // signal after 1200 leaves 3800. With timeoutMs at 0 or less it is never read.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int wait = -1;
    if (timeoutMs > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // poll takes a negative time as no limit, so a deadline already passed must become 0, one
      // last look without waiting.
      if (left < 0) left = 0;
      wait = static_cast<int>(left);
    }
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, wait);
    if (r > 0) return true;  // errors and hang-ups show in the next call
    if (r == 0 || errno != EINTR) return false;
  }
}

// Serves both the errno of connect itself and the SO_ERROR value read after the wait.
ConnectError ErrorOf(int error) {
  switch (error) {
    case ECONNREFUSED: return ConnectError::Refused;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN: return ConnectError::Unreachable;
    case ETIMEDOUT: return ConnectError::TimedOut;
    default: return ConnectError::Other;
  }
}

ConnectError ConnectOne(int fd, const sockaddr* addr, socklen_t len, int timeoutMs) {
  if (connect(fd, addr, len) == 0) return ConnectError::None;
  // EINPROGRESS is the usual answer of a non-blocking socket. After EINTR the attempt also goes on
  // in the background, so it is waited for and not started again.
  if (errno != EINPROGRESS && errno != EINTR) return ErrorOf(errno);
  if (!WaitFor(fd, POLLOUT, timeoutMs)) return ConnectError::TimedOut;
  int error = 0;
  socklen_t size = sizeof error;
  // poll also wakes for a connect that failed, so readiness alone proves nothing. SO_ERROR holds
  // the outcome, 0 for success.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return ConnectError::Other;
  return error == 0 ? ConnectError::None : ErrorOf(error);
}


// Takes the field by reference and leaves -1 in it, so closing twice, or after a move, does
// nothing the second time.
void CloseFd(std::intptr_t& fd) {
  if (fd < 0) return;
  close(static_cast<int>(fd));
  fd = -1;
}

}  // namespace

bool StartSocketLayer() { return true; }
void StopSocketLayer() {}

// ---- TcpSocket ----

TcpSocket::~TcpSocket() { Close(); }

TcpSocket::TcpSocket(TcpSocket&& other) noexcept : fd_(other.fd_), drained_(other.drained_) {
  // Leaves one owner; otherwise both destructors would close the same descriptor.
  other.fd_ = -1;
}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    drained_ = other.drained_;
    other.fd_ = -1;
  }
  return *this;
}

// The time-out applies per address: with 5000 ms, three silent addresses take about 15 seconds,
// and the name lookup comes on top.
bool TcpSocket::Connect(const std::string& host, std::uint16_t port, int timeoutMs) {
  Close();
  // Set before the checks, so an empty host or port 0 also leaves a reason behind.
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
    // Only these resolver results blame the name; others, such as lack of memory, stay Other.
    // EAI_NODATA is not defined on every system.
    if (resolved == EAI_NONAME || resolved == EAI_AGAIN || resolved == EAI_FAIL
#ifdef EAI_NODATA
        || resolved == EAI_NODATA
#endif
    )
      connectError_ = ConnectError::NoSuchHost;
    if (list) freeaddrinfo(list);
    return false;
  }
  ConnectError why = ConnectError::None;
  // The addresses in the resolver's order, each within the time-out.
  for (addrinfo* a = list; a; a = a->ai_next) {
    int fd = socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
      why = detail::MoreTelling(why, ConnectError::Other);
      continue;
    }
    const ConnectError error =
        SetNonBlocking(fd) ? ConnectOne(fd, a->ai_addr, a->ai_addrlen, timeoutMs) : ConnectError::Other;
    // Keeps the most telling reason whatever the order: a time-out (rank 2) and a refusal (rank 4)
    // give Refused either way round.
    why = detail::MoreTelling(why, error);
    if (error == ConnectError::None) {
      int one = 1;
      // The transport hands over whole buffers; Nagle would only add delay.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      fd_ = fd;
      break;
    }
    // Each address gets a fresh socket, so a failed one is closed before the next try.
    close(fd);
  }
  // Freed only after the loop, because a->ai_addr points into this list.
  freeaddrinfo(list);
  connectError_ = fd_ >= 0 ? ConnectError::None : (why == ConnectError::None ? ConnectError::Other : why);
  return fd_ >= 0;
}

bool TcpSocket::IsOpen() const { return fd_ >= 0; }

// On false, part of the data may already have been sent, and the count is not reported. A size of
// 0 on an open socket succeeds at once.
bool TcpSocket::SendAll(const void* data, std::size_t size, int timeoutMs) {
  if (fd_ < 0) return false;
  const int fd = static_cast<int>(fd_);
  const char* p = static_cast<const char*>(data);
  // The time-out bounds the whole send, so a peer that takes one byte now
  // and then cannot stretch it without end.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (size > 0) {
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int left = -1;
      if (timeoutMs > 0) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Must return here, since WaitFor would take 0 as waiting for ever. Less than a whole
        // millisecond left also counts as 0.
        if (ms <= 0) return false;
        left = static_cast<int>(ms);
      }
      if (!WaitFor(fd, POLLOUT, left)) return false;
      continue;
    }
    return false;
  }
  return true;
}

long long TcpSocket::Receive(void* buffer, std::size_t size, int timeoutMs) {
  // Size 0 is refused because recv could then return 0, which callers read as the end of the
  // stream.
  if (fd_ < 0 || size == 0) return -1;
  const int fd = static_cast<int>(fd_);
  if (size > static_cast<std::size_t>(SSIZE_MAX)) size = SSIZE_MAX;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Waiting first saves the receive that would only say "nothing yet".
  bool wait = drained_;
  for (;;) {
    if (wait) {
      int left = -1;
      if (timeoutMs > 0) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (ms <= 0) return -1;
        left = static_cast<int>(ms);
      }
      if (!WaitFor(fd, POLLIN, left)) return -1;
    }
    ssize_t n = recv(fd, buffer, size, 0);
    if (n >= 0) {
      // A short read means the queue was emptied: 100 bytes into a 4096-byte buffer makes the next
      // call poll first, a full 4096 makes it try recv at once. A value left from an earlier
      // connection does no harm, as poll returns immediately when data is there.
      drained_ = static_cast<std::size_t>(n) < size;
      return n;
    }
    if (errno == EINTR) {
      wait = false;
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    // Nothing had arrived, so the loop now polls for what remains of the same deadline.
    wait = true;
  }
}

void TcpSocket::ShutdownSend() {
  // Ends only the sending side; replies can still be received, and the descriptor stays open until
  // Close.
  if (fd_ >= 0) shutdown(static_cast<int>(fd_), SHUT_WR);
}

void TcpSocket::ShutdownBoth() {
  if (fd_ >= 0) shutdown(static_cast<int>(fd_), SHUT_RDWR);
}

void TcpSocket::Close() { CloseFd(fd_); }

// ---- TcpListener ----

TcpListener::~TcpListener() { Close(); }

TcpListener::TcpListener(TcpListener&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool TcpListener::Listen(const std::string& address, std::uint16_t port) {
  Close();
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  // Accepts only dotted IPv4 text; a host name such as localhost gives false.
  if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) return false;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return false;
  int one = 1;
  // Must come before bind. It lets a restarted listener take a port whose old connections still
  // linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (!SetNonBlocking(fd) || bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool TcpListener::IsOpen() const { return fd_ >= 0; }

std::uint16_t TcpListener::Port() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  // Asks the system, so the port it picked for a Listen on port 0 is the one returned.
  if (fd_ < 0 || getsockname(static_cast<int>(fd_), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

bool TcpListener::Accept(TcpSocket& connection, int timeoutMs) {
  if (fd_ < 0) return false;
  const int fd = static_cast<int>(fd_);
  for (;;) {
    int c = accept(fd, nullptr, nullptr);
    if (c >= 0) {
      fcntl(c, F_SETFD, FD_CLOEXEC);
      // On Linux an accepted socket does not inherit the listener's non-blocking mode, and SendAll
      // and Receive rely on it to keep their time-outs.
      if (!SetNonBlocking(c)) {
        close(c);
        return false;
      }
      int one = 1;
      setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // Closed only once the new connection is ready, so a failed Accept leaves the caller's
      // socket as it was.
      connection.Close();
      connection.fd_ = c;
      return true;
    }
    // ECONNABORTED means that one client gave up while queued; the listener is still good, so the
    // next is tried.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (!WaitFor(fd, POLLIN, timeoutMs)) return false;
  }
}

void TcpListener::Close() { CloseFd(fd_); }

}  // namespace tavrel::platform
