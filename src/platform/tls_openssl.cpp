// TLS over OpenSSL 3 with memory BIOs: OpenSSL never touches the socket, so
// every wait stays behind TcpSocket's time-outs and the first byte from the
// server can be looked at before OpenSSL parses it. OpenSSL checks the
// chain, the host name (no partial wildcards) and its security level 2;
// our own rules from cert_checks.h run on top in the verify callback, so
// they hold for a renegotiated session as well, and once more after the
// handshake.
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "platform/cert_checks.h"
#include "platform/tls.h"

namespace tavrel::platform {

struct TlsChannel::State {
  SSL_CTX* context = nullptr;
  SSL* ssl = nullptr;
  BIO* incoming = nullptr;  // owned by ssl
  BIO* outgoing = nullptr;  // owned by ssl
  TcpSocket* socket = nullptr;
  std::string host;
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
  std::string bytes;
  if (!detail::ReadCaFile(path, bytes)) return false;
  BIO* file = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
  if (!file) return false;
  X509_STORE* store = X509_STORE_new();
  int loaded = 0;
  // PEM first, any number of certificates; a file without PEM is one DER.
  for (int i = 0; store && i < 1000; ++i) {
    X509* cert = PEM_read_bio_X509(file, nullptr, nullptr, nullptr);
    if (!cert) break;
    if (X509_STORE_add_cert(store, cert) == 1) ++loaded;
    X509_free(cert);
  }
  if (store && loaded == 0) {
    ERR_clear_error();
    BIO_reset(file);
    if (X509* cert = d2i_X509_bio(file, nullptr)) {
      if (X509_STORE_add_cert(store, cert) == 1) ++loaded;
      X509_free(cert);
    }
  }
  BIO_free(file);
  ERR_clear_error();
  if (loaded == 0) {
    X509_STORE_free(store);
    return false;
  }
  SSL_CTX_set_cert_store(context, store);
  return true;
}

std::string ObjectText(const ASN1_OBJECT* object) {
  char text[128];
  const int n = object ? OBJ_obj2txt(text, sizeof text, object, 1) : 0;
  return n > 0 && n < static_cast<int>(sizeof text) ? std::string(text, static_cast<std::size_t>(n))
                                                    : std::string();
}

// The names as cert_checks.h reads them from the DER, the same in both
// builds. A second subjectAltName makes the first doubtful: then nothing
// matches.
CertificateNames NamesOf(X509* cert) {
  CertificateNames names;
  const int at = X509_get_ext_by_NID(cert, NID_subject_alt_name, -1);
  names.hasSubjectAltName = at >= 0;
  if (at >= 0 && X509_get_ext_by_NID(cert, NID_subject_alt_name, at) < 0) {
    const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(X509_get_ext(cert, at));
    if (value)
      ParseSubjectAltName(std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                           static_cast<std::size_t>(ASN1_STRING_length(value))),
                          names);
  }
  const unsigned char* der = nullptr;
  std::size_t length = 0;
  if (X509_NAME_get0_der(X509_get_subject_name(cert), &der, &length) == 1 && der)
    ParseCommonNames(std::string_view(reinterpret_cast<const char*>(der), length), names.commonNames);
  return names;
}

CertificateStrength StrengthOf(X509* cert) {
  CertificateStrength strength;
  const X509_ALGOR* algorithm = nullptr;
  X509_get0_signature(nullptr, &algorithm, cert);
  const ASN1_OBJECT* object = nullptr;
  int type = 0;
  const void* value = nullptr;
  if (algorithm) X509_ALGOR_get0(&object, &type, &value, algorithm);
  strength.signatureOid = ObjectText(object);
  if (type == V_ASN1_SEQUENCE && value) {
    const auto* params = static_cast<const ASN1_STRING*>(value);
    strength.pssParams.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(params)),
                              static_cast<std::size_t>(ASN1_STRING_length(params)));
  }
  ASN1_OBJECT* keyAlgorithm = nullptr;
  if (X509_PUBKEY_get0_param(&keyAlgorithm, nullptr, nullptr, nullptr, X509_get_X509_PUBKEY(cert)) == 1)
    strength.keyOid = ObjectText(keyAlgorithm);
  if (EVP_PKEY* key = X509_get0_pubkey(cert)) strength.keyBits = EVP_PKEY_get_bits(key);
  return strength;
}

// Our own rules over a verified chain, leaf first: X509_V_OK or the
// verify error that says why not.
int OwnCheck(STACK_OF(X509)* chain, const std::string& host) {
  const int count = chain ? sk_X509_num(chain) : 0;
  if (count == 0) return X509_V_ERR_UNSPECIFIED;
  for (int i = 0; i < count; ++i) {
    if (!IsStrongEnough(StrengthOf(sk_X509_value(chain, i)), i + 1 < count))
      return i == 0 ? X509_V_ERR_EE_KEY_TOO_SMALL : X509_V_ERR_CA_KEY_TOO_SMALL;
  }
  if (!HostMatchesCertificate(host, NamesOf(sk_X509_value(chain, 0))))
    return X509_V_ERR_HOSTNAME_MISMATCH;
  return X509_V_OK;
}

// Runs for every certificate of every handshake, renegotiations included;
// the call for the leaf that OpenSSL has passed is the last, with the
// whole chain built.
int VerifyCallback(int passed, X509_STORE_CTX* store) {
  if (!passed || X509_STORE_CTX_get_error_depth(store) != 0) return passed;
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  const auto* s = ssl ? static_cast<const TlsChannel::State*>(SSL_get_app_data(ssl)) : nullptr;
  if (!s) return 0;
  const int error = OwnCheck(X509_STORE_CTX_get0_chain(store), s->host);
  if (error == X509_V_OK) return 1;
  X509_STORE_CTX_set_error(store, error);
  return 0;
}

TlsResult VerifyFailure(SSL* ssl) {
  switch (SSL_get_verify_result(ssl)) {
    case X509_V_OK: return TlsResult::Failed;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return TlsResult::Expired;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return TlsResult::WrongName;
    case X509_V_ERR_EE_KEY_TOO_SMALL:
    case X509_V_ERR_CA_KEY_TOO_SMALL:
    case X509_V_ERR_CA_MD_TOO_WEAK:
      return TlsResult::Weak;
    default: return TlsResult::Untrusted;
  }
}

}  // namespace

TlsChannel::TlsChannel() = default;
TlsChannel::~TlsChannel() = default;

bool TlsChannel::IsOpen() const { return state_ && state_->ssl; }

TlsResult TlsChannel::Handshake(TcpSocket& socket, const std::string& host,
                                const std::string& caPath, int timeoutMs) {
  Close();
  auto s = std::make_unique<State>();
  s->socket = &socket;
  s->host = host;
  s->context = SSL_CTX_new(TLS_client_method());
  if (!s->context) return TlsResult::Failed;
  SSL_CTX_set_min_proto_version(s->context, TLS1_2_VERSION);
  // Whatever the system's configuration says: no SHA-1 or MD5 signatures,
  // no RSA key below 2,048 bits.
  SSL_CTX_set_security_level(s->context, 2);
  SSL_CTX_set_verify(s->context, SSL_VERIFY_PEER, VerifyCallback);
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
    BIO_free(s->incoming);
    BIO_free(s->outgoing);
    return TlsResult::Failed;
  }
  SSL_set_bio(s->ssl, s->incoming, s->outgoing);
  SSL_set_app_data(s->ssl, s.get());
  X509_VERIFY_PARAM* param = SSL_get0_param(s->ssl);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (detail::IsAddressLiteral(host)) {
    // Something that only looks like an address is left to our own check,
    // which matches it against nothing.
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
  switch (OwnCheck(SSL_get0_verified_chain(s->ssl), host)) {
    case X509_V_OK: break;
    case X509_V_ERR_HOSTNAME_MISMATCH: return TlsResult::WrongName;
    case X509_V_ERR_UNSPECIFIED: return TlsResult::Untrusted;
    default: return TlsResult::Weak;
  }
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
