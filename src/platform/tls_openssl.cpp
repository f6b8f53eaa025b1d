// TLS over OpenSSL 3 with memory BIOs: OpenSSL never touches the socket, so
// every wait stays behind TcpSocket's time-outs and the first byte from the
// server can be looked at before OpenSSL parses it.
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <array>
#include <chrono>
#include <string>

#include "platform/tls.h"

namespace tavrel::platform {

// Holds one client session, and the channel's methods move bytes through it. Ciphertext from the
// socket goes through Fill into incoming, where OpenSSL reads it; what OpenSSL produces collects
// in outgoing until Flush sends it. Handshake builds a State locally and stores it in state_ only
// after the certificate check has passed, so SendAll and Receive work on verified sessions. The
// socket is borrowed and must outlive the session.
struct TlsChannel::State {
  SSL_CTX* context = nullptr;
  SSL* ssl = nullptr;
  BIO* incoming = nullptr;  // owned by ssl
  BIO* outgoing = nullptr;  // owned by ssl
  TcpSocket* socket = nullptr;
  bool sawFirstByte = false;

  ~State() {
    if (ssl) SSL_free(ssl);
    if (context) SSL_CTX_free(context);
  }
};

namespace {

using Clock = std::chrono::steady_clock;

// Turns a fixed deadline into the wait for the next socket call. A timeoutMs of 0 or less gives 0
// and the deadline is ignored. With 5000 ms allowed and 1200 used it gives about 3800; under one
// millisecond left truncates to 0 and counts as expired, -1.
int LeftMs(Clock::time_point deadline, int timeoutMs) {
  if (timeoutMs <= 0) return 0;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? -1 : static_cast<int>(left);
}

// Everything OpenSSL wrote goes to the socket.
bool Flush(TlsChannel::State& s, int timeoutMs) {
  std::array<char, 16384> buffer;
  for (;;) {
    const int n = BIO_read(s.outgoing, buffer.data(), static_cast<int>(buffer.size()));
    // An empty memory BIO reads as 0 or less, which here means everything has been sent.
    if (n <= 0) return true;
    if (!s.socket->SendAll(buffer.data(), static_cast<std::size_t>(n), timeoutMs)) return false;
  }
}

// One receive from the socket into OpenSSL. 1 data, 0 end, -1 error, -2 a
// first byte that no TLS server sends.
int Fill(TlsChannel::State& s, int timeoutMs) {
  std::array<char, 16384> buffer;
  const long long n = s.socket->Receive(buffer.data(), buffer.size(), timeoutMs);
  if (n <= 0) return n == 0 ? 0 : -1;
  if (!s.sawFirstByte) {
    s.sawFirstByte = true;
    if (!detail::CanBeginTlsRecord(static_cast<unsigned char>(buffer[0]))) return -2;
  }
  return BIO_write(s.incoming, buffer.data(), static_cast<int>(n)) == n ? 1 : -1;
}

bool LoadCaFile(SSL_CTX* context, const std::string& path) {
  BIO* file = BIO_new_file(path.c_str(), "rb");
  if (!file) return false;
  X509_STORE* store = X509_STORE_new();
  int loaded = 0;
  // PEM first, any number of certificates; a file without PEM is one DER.
  for (int i = 0; i < 1000; ++i) {
    X509* cert = PEM_read_bio_X509(file, nullptr, nullptr, nullptr);
    if (!cert) break;
    // The store takes its own reference, so the certificate is freed here whether or not it was
    // added.
    if (X509_STORE_add_cert(store, cert) == 1) ++loaded;
    X509_free(cert);
  }
  if (loaded == 0) {
    ERR_clear_error();
    // The PEM attempt has read the file to its end, so it is rewound before the DER attempt.
    BIO_reset(file);
    if (X509* cert = d2i_X509_bio(file, nullptr)) {
      if (X509_STORE_add_cert(store, cert) == 1) ++loaded;
      X509_free(cert);
    }
  }
  BIO_free(file);
  // The PEM loop normally ends on an error. Left in the thread's queue, it would make a later
  // SSL_get_error report a failure that never happened.
  ERR_clear_error();
  if (loaded == 0) {
    X509_STORE_free(store);
    return false;
  }
  // The context takes ownership of the store and drops its previous one, so only the file's
  // certificates serve as roots.
  SSL_CTX_set_cert_store(context, store);
  return true;
}

TlsResult VerifyFailure(SSL* ssl) {
  switch (SSL_get_verify_result(ssl)) {
    // The certificate was not the reason, so the handshake failed for something else, such as a
    // protocol error.
    case X509_V_OK: return TlsResult::Failed;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return TlsResult::Expired;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return TlsResult::WrongName;
    default: return TlsResult::Untrusted;
  }
}

}  // namespace

namespace detail {

bool IsAddressLiteral(const std::string& host) {
  ASN1_OCTET_STRING* address = a2i_IPADDRESS(host.c_str());
  if (!address) return false;
  ASN1_OCTET_STRING_free(address);
  return true;
}

}  // namespace detail

TlsChannel::TlsChannel() = default;
TlsChannel::~TlsChannel() = default;

bool TlsChannel::IsOpen() const { return state_ && state_->ssl; }

TlsResult TlsChannel::Handshake(TcpSocket& socket, const std::string& host,
                                const std::string& caPath, int timeoutMs) {
  Close();
  auto s = std::make_unique<State>();
  s->socket = &socket;
  s->context = SSL_CTX_new(TLS_client_method());
  if (!s->context) return TlsResult::Failed;
  SSL_CTX_set_min_proto_version(s->context, TLS1_2_VERSION);
  SSL_CTX_set_verify(s->context, SSL_VERIFY_PEER, nullptr);
  if (caPath.empty()) {
    SSL_CTX_set_default_verify_paths(s->context);
  } else if (!LoadCaFile(s->context, caPath)) {
    return TlsResult::CaUnreadable;
  }
  s->ssl = SSL_new(s->context);
  if (!s->ssl) return TlsResult::Failed;
  s->incoming = BIO_new(BIO_s_mem());
  s->outgoing = BIO_new(BIO_s_mem());
  if (!s->incoming || !s->outgoing) {
    // Until SSL_set_bio hands them over, the BIOs belong to this function; BIO_free accepts null
    // for the one that was not made.
    BIO_free(s->incoming);
    BIO_free(s->outgoing);
    return TlsResult::Failed;
  }
  SSL_set_bio(s->ssl, s->incoming, s->outgoing);
  X509_VERIFY_PARAM* param = SSL_get0_param(s->ssl);
  // An address is compared with the certificate's IP entries and sends no SNI, which carries only
  // DNS names.
  if (detail::IsAddressLiteral(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
  } else {
    X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    SSL_set_tlsext_host_name(s->ssl, host.c_str());
  }
  SSL_set_connect_state(s->ssl);

  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Each turn either finishes, fails, or waits for the socket within the
  // handshake's deadline.
  for (;;) {
    const int r = SSL_do_handshake(s->ssl);
    const int wait = LeftMs(deadline, timeoutMs);
    // Flush comes before the result is examined: a finished handshake may still have its last
    // message in outgoing, and a failed one its alert.
    if (wait < 0 || !Flush(*s, wait)) return TlsResult::Failed;
    if (r == 1) break;
    const int error = SSL_get_error(s->ssl, r);
    if (error != SSL_ERROR_WANT_READ) {
      const TlsResult result = VerifyFailure(s->ssl);
      ERR_clear_error();
      return result;
    }
    const int filled = Fill(*s, wait);
    if (filled == -2) return TlsResult::NotTls;
    if (filled <= 0) return TlsResult::Failed;
  }
  if (SSL_get_verify_result(s->ssl) != X509_V_OK) return VerifyFailure(s->ssl);
  state_ = std::move(s);
  return TlsResult::Ok;
}

bool TlsChannel::SendAll(const void* data, std::size_t size, int timeoutMs) {
  if (!IsOpen()) return false;
  State& s = *state_;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // SSL_write takes an int, so large sizes go in pieces: 150000 bytes become 65536, 65536 and
    // 18928. Flushing after each keeps outgoing small.
    const int piece = size > 65536 ? 65536 : static_cast<int>(size);
    const int n = SSL_write(s.ssl, p, piece);
    const int wait = LeftMs(deadline, timeoutMs);
    if (wait < 0 || !Flush(s, wait)) return false;
    if (n <= 0) return false;  // memory BIOs never ask to wait for a write
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

long long TlsChannel::Receive(void* buffer, std::size_t size, int timeoutMs) {
  // An empty buffer is an error and not 0, because 0 tells the caller that the stream has ended.
  if (!IsOpen() || size == 0) return -1;
  State& s = *state_;
  const int want = size > 65536 ? 65536 : static_cast<int>(size);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Each turn returns data, or feeds one receive (bounded by the deadline).
  for (;;) {
    // Reading comes before waiting, since OpenSSL may already hold data from an earlier receive
    // and the server may send nothing more.
    const int n = SSL_read(s.ssl, buffer, want);
    if (n > 0) return n;
    const int error = SSL_get_error(s.ssl, n);
    if (error == SSL_ERROR_ZERO_RETURN) return 0;
    if (error != SSL_ERROR_WANT_READ) {
      ERR_clear_error();
      return -1;
    }
    const int wait = LeftMs(deadline, timeoutMs);
    // SSL_read can also produce output, such as the answer to a key update, which must leave
    // before waiting for the server.
    if (wait < 0 || !Flush(s, wait)) return -1;
    const int filled = Fill(s, wait);
    if (filled <= 0) return filled == 0 ? 0 : -1;
  }
}

void TlsChannel::Close() {
  if (!state_) return;
  if (state_->ssl && state_->socket && state_->socket->IsOpen()) {
    // Queues the close notification, and Flush sends it; the server's own notification is not
    // awaited.
    SSL_shutdown(state_->ssl);
    Flush(*state_, 1000);
  }
  ERR_clear_error();
  state_.reset();
}

}  // namespace tavrel::platform
