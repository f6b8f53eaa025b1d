// A TLS client channel over a connected TcpSocket: the handshake with the
// server certificate checked against the host name, then encrypted sends
// and receives. TLS 1.2 at least; SNI only for host names, never for an
// address. The certificate is always verified: against the system's roots,
// or only against the CA certificates of a PEM or DER file. Linux: OpenSSL;
// Windows: SChannel with our own chain and policy check. In both the host
// name and the strength of the chain are judged by cert_checks.h, also
// for a renegotiation (Linux), or a renegotiation of TLS 1.2 is refused
// (Windows). A close_notify ends the stream. Nothing here shows
// anything to the user; results say what went wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/socket.h"

namespace tavrel::platform {

enum class TlsResult {
  Ok,
  NotTls,        // the server's first byte cannot begin a TLS record
  Failed,        // no common protocol, a broken handshake, a time-out
  Untrusted,     // the chain does not end at a trusted root (self-signed too)
  Expired,       // a certificate of the chain is outside its validity
  WrongName,     // the certificate is for another host name
  Weak,          // a signature below SHA-256 or a short key in the chain
  CaUnreadable,  // the ca= file cannot be read, is too large or holds no certificate
};

class TlsChannel {
 public:
  TlsChannel();
  ~TlsChannel();
  TlsChannel(const TlsChannel&) = delete;
  TlsChannel& operator=(const TlsChannel&) = delete;

  // Runs the client handshake over socket, which must outlive the channel's
  // use. caPath empty: the system's roots. timeoutMs bounds the whole
  // handshake. Anything but Ok leaves the channel closed.
  TlsResult Handshake(TcpSocket& socket, const std::string& host, const std::string& caPath,
                      int timeoutMs);
  bool IsOpen() const;
  // As TcpSocket's: every byte or false; one receive, 0 at the end, -1 on
  // an error or a time-out.
  bool SendAll(const void* data, std::size_t size, int timeoutMs);
  long long Receive(void* buffer, std::size_t size, int timeoutMs);
  // Sends close_notify when it can, then forgets the session. Idempotent.
  void Close();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

namespace detail {
// A ca= file larger than this is refused before it is read: a bundle of
// every public root is about 200 KiB, so only a wrong file gets there.
inline constexpr std::int64_t kMaxCaFileBytes = 16 << 20;
// The whole ca= file (a windows-1251 path, converted as every path is),
// its size checked first; false when it cannot be opened or read or is
// larger than kMaxCaFileBytes.
bool ReadCaFile(const std::string& path, std::string& bytes);
// A TLS record begins with its content type: 0x16 a handshake, 0x15 an
// alert. Anything else (a "220" or "+OK" greeting) is a plain server.
inline bool CanBeginTlsRecord(unsigned char first) { return first == 0x16 || first == 0x15; }
// True for an IPv4 dotted address or an IPv6 literal (no brackets), and
// for anything else that looks like one: never sent as SNI.
bool IsAddressLiteral(const std::string& host);
}  // namespace detail

}  // namespace tavrel::platform
