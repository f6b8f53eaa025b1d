// TLS over SChannel (secur32) with the certificate checked by our own code
// (crypt32): the provider is told to leave validation to us, because some
// implementations accept any certificate by themselves. We build the chain,
// refuse every error in its trust status except "revocation unknown" (a
// chain that stops at an unknown issuer can pass the SSL policy), run the
// SSL policy without a name, then judge the chain's strength and the host
// name by cert_checks.h: the policy's own name check compares labels as
// text in some implementations and never matches an address. A ca= file
// becomes a chain engine whose only root is that file's certificates; no
// certificate store is changed. A renegotiation of TLS 1.2 is refused:
// it could bring another certificate, and not every provider shows the new
// one (Wine keeps handing out the first); TLS 1.3 asks for one only to pass
// tickets and new keys, which bring none. An
// alert record, or a record that decrypts to nothing, ends the stream, as
// not every provider reports close_notify as an expired context. Bytes come
// and go through TcpSocket, so its time-outs bound every wait.
#define SECURITY_WIN32
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>
#include <schannel.h>
#include <security.h>
#include <sspi.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cert_checks.h"
#include "platform/tls.h"

namespace tavrel::platform {

struct TlsChannel::State {
  CredHandle credentials{};
  bool haveCredentials = false;
  CtxtHandle context{};
  bool haveContext = false;
  SecPkgContext_StreamSizes sizes{};
  TcpSocket* socket = nullptr;
  std::string target;      // the SNI name; empty for an address
  std::string host;
  std::string caPath;
  std::string verified;    // the encoded certificate last checked and passed
  std::string incoming;    // received, not yet decrypted
  std::string plain;       // decrypted, not yet handed out
  bool sawFirstByte = false;
  bool ended = false;      // the server closed the session
  bool tls13 = false;

  ~State() {
    if (haveContext) DeleteSecurityContext(&context);
    if (haveCredentials) FreeCredentialsHandle(&credentials);
  }
};

namespace {

using Clock = std::chrono::steady_clock;

// wininet's flags, which the SSL policy reads in its extra data: the name
// is ours to check.
constexpr DWORD kIgnoreRevocation = 0x00000080;
constexpr DWORD kIgnoreName = 0x00001000;

// TLS record content types.
constexpr unsigned char kAlertRecord = 0x15;
constexpr unsigned char kDataRecord = 0x17;

// Used for the handshake and for the closing message alike. ISC_REQ_ALLOCATE_MEMORY makes the
// provider allocate each output token, which is why SendToken releases it with FreeContextBuffer.
constexpr ULONG kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY |
                                ISC_REQ_STREAM | ISC_REQ_MANUAL_CRED_VALIDATION;

// A handshake takes a handful of turns; this only stops a server that
// keeps the provider asking for more for ever.
constexpr int kMaxHandshakeTurns = 64;

// The remaining time of a wait bounded by deadline; -1 once it has passed.
int LeftMs(Clock::time_point deadline, int timeoutMs) {
  // No time limit: the deadline is ignored and 0 is passed on to the socket.
  if (timeoutMs <= 0) return 0;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Less than a whole millisecond truncates to 0 and counts as expired, so a limited wait never
  // turns into the 0 that stands for no limit.
  return left <= 0 ? -1 : static_cast<int>(left);
}

// One receive appended to incoming. 1 data, 0 end, -1 error, -2 a first
// byte that no TLS server sends.
int Fill(TlsChannel::State& s, int timeoutMs) {
  std::array<char, 16384> buffer;
  const long long n = s.socket->Receive(buffer.data(), buffer.size(), timeoutMs);
  if (n <= 0) return n == 0 ? 0 : -1;
  if (!s.sawFirstByte) {
    s.sawFirstByte = true;
    if (!detail::CanBeginTlsRecord(static_cast<unsigned char>(buffer[0]))) return -2;
  }
  s.incoming.append(buffer.data(), static_cast<std::size_t>(n));
  return 1;
}

// Sends a token if there is one and frees its buffer whether or not the send worked. Clearing the
// fields keeps the caller from freeing or sending it again.
bool SendToken(TlsChannel::State& s, SecBuffer& token, int timeoutMs) {
  bool sent = true;
  if (token.cbBuffer > 0 && token.pvBuffer)
    sent = s.socket->SendAll(token.pvBuffer, token.cbBuffer, timeoutMs);
  if (token.pvBuffer) FreeContextBuffer(token.pvBuffer);
  token.pvBuffer = nullptr;
  token.cbBuffer = 0;
  return sent;
}

// Runs InitializeSecurityContext until the session is set up, starting
// with whatever incoming already holds. Bytes after the handshake stay in
// incoming for the first decryption.
// renegotiating: called after DecryptMessage asked for it (new keys or
// tickets), when the provider is given what it left over, even nothing.
TlsResult RunHandshake(TlsChannel::State& s, bool first, Clock::time_point deadline,
                       int timeoutMs, bool renegotiating = false) {
  // A null target, used when the host is an address, leaves SNI out of the handshake.
  SEC_CHAR* target = s.target.empty() ? nullptr : const_cast<SEC_CHAR*>(s.target.c_str());
  for (int turn = 0; turn < kMaxHandshakeTurns; ++turn) {
    const int wait = LeftMs(deadline, timeoutMs);
    if (wait < 0) return TlsResult::Failed;
    const bool readFirst = !(renegotiating && turn == 0);
    // The first call needs no input, because the client speaks first. Later turns wait for the
    // socket only when nothing is left in incoming, since the server's next message may have
    // arrived together with the previous one.
    if (!first && s.incoming.empty() && readFirst) {
      const int filled = Fill(s, wait);
      if (filled == -2) return TlsResult::NotTls;
      if (filled <= 0) return TlsResult::Failed;
    }
    SecBuffer in[2] = {};
    in[0].BufferType = SECBUFFER_TOKEN;
    in[0].pvBuffer = s.incoming.data();
    in[0].cbBuffer = static_cast<unsigned long>(s.incoming.size());
    // The provider turns this spare buffer into SECBUFFER_EXTRA when it did not use all of the
    // input.
    in[1].BufferType = SECBUFFER_EMPTY;
    SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
    SecBuffer out[1] = {};
    out[0].BufferType = SECBUFFER_TOKEN;
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
    ULONG attributes = 0;
    // The opening call passes no existing context and receives the new one in s.context; later
    // calls pass that context and the server's bytes.
    const SECURITY_STATUS status = InitializeSecurityContextA(
        &s.credentials, first ? nullptr : &s.context, target, kContextFlags, 0, 0,
        first ? nullptr : &inDesc, 0, first ? &s.context : nullptr, &outDesc, &attributes, nullptr);
    // Recorded straight away so that the destructor deletes the context even if a later turn
    // fails.
    if (first) s.haveContext = status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK;
    first = false;
    // Only part of a message has arrived. The bytes stay in incoming, one more receive is
    // appended, and the next turn offers the whole again.
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      if (out[0].pvBuffer) FreeContextBuffer(out[0].pvBuffer);
      const int filled = Fill(s, wait);
      if (filled <= 0) return TlsResult::Failed;
      continue;
    }
    // Sent before the status is judged, so an alert produced by a failing handshake still reaches
    // the server, and the buffer is freed on every path.
    if (!SendToken(s, out[0], wait)) return TlsResult::Failed;
    if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED &&
        status != SEC_I_INCOMPLETE_CREDENTIALS)
      return TlsResult::Failed;
    // The unused bytes are the last cbBuffer of the input. With 300 bytes in incoming and 40
    // extra, the first 260 are erased and 40 stay for the next turn or the first decryption.
    if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0 &&
        in[1].cbBuffer <= s.incoming.size()) {
      s.incoming.erase(0, s.incoming.size() - in[1].cbBuffer);
    } else if (status != SEC_I_INCOMPLETE_CREDENTIALS) {
      s.incoming.clear();
    }
    if (status == SEC_E_OK) return TlsResult::Ok;
  }
  return TlsResult::Failed;
}

// PEM blocks or one DER certificate into a memory store; null when none.
HCERTSTORE LoadCaStore(const std::string& path) {
  std::string bytes;
  if (!detail::ReadCaFile(path, bytes)) return nullptr;
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (!store) return nullptr;
  int loaded = 0;
  const std::string begin = "-----BEGIN CERTIFICATE-----";
  const std::string end = "-----END CERTIFICATE-----";
  // Each turn moves past one block.
  for (std::size_t at = bytes.find(begin); at != std::string::npos; at = bytes.find(begin, at)) {
    const std::size_t stop = bytes.find(end, at);
    if (stop == std::string::npos) break;
    const std::string block = bytes.substr(at, stop + end.size() - at);
    at = stop + end.size();
    DWORD size = 0;
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
      continue;
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
      continue;
    if (CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                         CERT_STORE_ADD_ALWAYS, nullptr))
      ++loaded;
  }
  if (loaded == 0 &&
      CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                       reinterpret_cast<const BYTE*>(bytes.data()),
                                       static_cast<DWORD>(bytes.size()), CERT_STORE_ADD_ALWAYS,
                                       nullptr))
    ++loaded;
  if (loaded == 0) {
    CertCloseStore(store, 0);
    return nullptr;
  }
  return store;
}

// The names as cert_checks.h reads them from the DER, the same in both
// builds (the system's decoder would cut a name at an embedded NUL). A
// second subjectAltName makes the first doubtful: then nothing matches.
CertificateNames NamesOf(PCCERT_CONTEXT cert) {
  CertificateNames names;
  const CERT_INFO* info = cert->pCertInfo;
  const CERT_EXTENSION* extension = nullptr;
  int count = 0;
  for (DWORD i = 0; i < info->cExtension; ++i) {
    const CERT_EXTENSION& e = info->rgExtension[i];
    if (e.pszObjId && std::string(e.pszObjId) == szOID_SUBJECT_ALT_NAME2) {
      extension = &e;
      ++count;
    }
  }
  names.hasSubjectAltName = count > 0;
  if (count == 1)
    ParseSubjectAltName(std::string_view(reinterpret_cast<const char*>(extension->Value.pbData),
                                         extension->Value.cbData),
                        names);
  ParseCommonNames(std::string_view(reinterpret_cast<const char*>(info->Subject.pbData),
                                    info->Subject.cbData),
                   names.commonNames);
  return names;
}

CertificateStrength StrengthOf(PCCERT_CONTEXT cert) {
  CertificateStrength strength;
  const CERT_INFO* info = cert->pCertInfo;
  if (info->SignatureAlgorithm.pszObjId) strength.signatureOid = info->SignatureAlgorithm.pszObjId;
  strength.pssParams.assign(reinterpret_cast<const char*>(info->SignatureAlgorithm.Parameters.pbData),
                            info->SignatureAlgorithm.Parameters.cbData);
  const CERT_PUBLIC_KEY_INFO& key = info->SubjectPublicKeyInfo;
  if (key.Algorithm.pszObjId) strength.keyOid = key.Algorithm.pszObjId;
  if (strength.keyOid == szOID_ECC_PUBLIC_KEY) {
    // An uncompressed point: 04, then X and Y of the field's size each.
    const DWORD n = key.PublicKey.cbData;
    if (n >= 3 && n % 2 == 1 && key.PublicKey.pbData[0] == 0x04)
      strength.keyBits = static_cast<int>((n - 1) / 2 * 8);
  } else {
    strength.keyBits = static_cast<int>(
        CertGetPublicKeyLength(X509_ASN_ENCODING, const_cast<CERT_PUBLIC_KEY_INFO*>(&key)));
  }
  return strength;
}

// Our own rules over the built chain, leaf first, root last.
TlsResult OwnCheck(PCCERT_CHAIN_CONTEXT chain, PCCERT_CONTEXT remote, const std::string& host) {
  if (chain->cChain < 1 || chain->rgpChain[0]->cElement < 1) return TlsResult::Untrusted;
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  for (DWORD i = 0; i < simple->cElement; ++i) {
    if (!IsStrongEnough(StrengthOf(simple->rgpElement[i]->pCertContext), i + 1 < simple->cElement))
      return TlsResult::Weak;
  }
  return HostMatchesCertificate(host, NamesOf(remote)) ? TlsResult::Ok : TlsResult::WrongName;
}

TlsResult CheckChain(PCCERT_CONTEXT remote, HCERTCHAINENGINE engine, const std::string& host) {
  LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA chainPara{};
  chainPara.cbSize = sizeof chainPara;
  chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
  chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!CertGetCertificateChain(engine, remote, nullptr, remote->hCertStore, &chainPara, 0, nullptr,
                               &chain) ||
      !chain)
    return TlsResult::Untrusted;
  // Revocation cannot be checked offline; everything else counts.
  const DWORD errors = chain->TrustStatus.dwErrorStatus &
                       ~static_cast<DWORD>(CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                                           CERT_TRUST_IS_OFFLINE_REVOCATION);
  TlsResult result = TlsResult::Ok;
  if (errors & CERT_TRUST_IS_NOT_TIME_VALID) {
    result = TlsResult::Expired;
  } else if (errors != 0) {
    result = TlsResult::Untrusted;
  } else {
    HTTPSPolicyCallbackData extra{};
    extra.cbStruct = sizeof extra;
    extra.dwAuthType = AUTHTYPE_SERVER;
    extra.fdwChecks = kIgnoreRevocation | kIgnoreName;
    extra.pwszServerName = nullptr;
    CERT_CHAIN_POLICY_PARA policyPara{};
    policyPara.cbSize = sizeof policyPara;
    policyPara.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
    policyPara.pvExtraPolicyPara = &extra;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policyPara, &status)) {
      result = TlsResult::Untrusted;
    } else if (status.dwError == static_cast<DWORD>(CERT_E_EXPIRED)) {
      result = TlsResult::Expired;
    } else if (status.dwError == static_cast<DWORD>(CERT_E_CN_NO_MATCH)) {
      result = TlsResult::WrongName;
    } else if (status.dwError != 0) {
      result = TlsResult::Untrusted;
    } else {
      result = OwnCheck(chain, remote, host);
    }
  }
  CertFreeCertificateChain(chain);
  return result;
}

TlsResult VerifyServer(TlsChannel::State& s, const std::string& host, const std::string& caPath) {
  PCCERT_CONTEXT remote = nullptr;
  if (QueryContextAttributesA(&s.context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &remote) != SEC_E_OK ||
      !remote)
    return TlsResult::Untrusted;
  HCERTCHAINENGINE engine = nullptr;  // the system's roots
  HCERTSTORE roots = nullptr;
  TlsResult result = TlsResult::Ok;
  if (!caPath.empty()) {
    roots = LoadCaStore(caPath);
    if (!roots) result = TlsResult::CaUnreadable;
    if (roots) {
      CERT_CHAIN_ENGINE_CONFIG config{};
      // The size that ends with the exclusive roots, known since Windows 7.
      config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, hExclusiveTrustedPeople) + sizeof(HCERTSTORE);
      config.hExclusiveRoot = roots;
      if (!CertCreateCertificateChainEngine(&config, &engine)) result = TlsResult::Failed;
    }
  }
  if (result == TlsResult::Ok) result = CheckChain(remote, engine, host);
  if (result == TlsResult::Ok)
    s.verified.assign(reinterpret_cast<const char*>(remote->pbCertEncoded), remote->cbCertEncoded);
  if (engine) CertFreeCertificateChainEngine(engine);
  if (roots) CertCloseStore(roots, 0);
  CertFreeCertificateContext(remote);
  return result;
}

// After a renegotiation: the same certificate as before passes at once,
// any other is checked from the start.
TlsResult VerifyAgain(TlsChannel::State& s) {
  PCCERT_CONTEXT remote = nullptr;
  if (QueryContextAttributesA(&s.context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &remote) != SEC_E_OK ||
      !remote)
    return TlsResult::Untrusted;
  const bool same = s.verified.size() == remote->cbCertEncoded &&
                    s.verified.compare(0, s.verified.size(),
                                       reinterpret_cast<const char*>(remote->pbCertEncoded),
                                       remote->cbCertEncoded) == 0;
  CertFreeCertificateContext(remote);
  if (same) return TlsResult::Ok;
  s.verified.clear();
  return VerifyServer(s, s.host, s.caPath);
}

// Asks for both versions first and falls back to TLS 1.2 alone if the system refuses that
// combination. It leaves haveCredentials set exactly when there is a handle to free.
bool AcquireCredentials(TlsChannel::State& s) {
  // TLS 1.2, and 1.3 where the system has it; older versions never.
  for (const DWORD protocols : {DWORD{SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT},
                                DWORD{SP_PROT_TLS1_2_CLIENT}}) {
    SCHANNEL_CRED credentials{};
    credentials.dwVersion = SCHANNEL_CRED_VERSION;
    credentials.grbitEnabledProtocols = protocols;
    // Validation is left to VerifyServer, and SCH_CRED_NO_DEFAULT_CREDS keeps the provider from
    // choosing a client certificate by itself.
    credentials.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    if (AcquireCredentialsHandleA(nullptr, const_cast<SEC_CHAR*>(UNISP_NAME_A),
                                  SECPKG_CRED_OUTBOUND, nullptr, &credentials, nullptr, nullptr,
                                  &s.credentials, nullptr) == SEC_E_OK) {
      s.haveCredentials = true;
      return true;
    }
  }
  return false;
}

}  // namespace

TlsChannel::TlsChannel() = default;
TlsChannel::~TlsChannel() = default;

bool TlsChannel::IsOpen() const { return state_ && state_->haveContext; }

TlsResult TlsChannel::Handshake(TcpSocket& socket, const std::string& host,
                                const std::string& caPath, int timeoutMs) {
  Close();
  auto s = std::make_unique<State>();
  s->socket = &socket;
  s->host = host;
  s->caPath = caPath;
  if (!detail::IsAddressLiteral(host)) s->target = host;
  if (!AcquireCredentials(*s)) return TlsResult::Failed;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const TlsResult handshake = RunHandshake(*s, true, deadline, timeoutMs);
  if (handshake != TlsResult::Ok) return handshake;
  const TlsResult verified = VerifyServer(*s, host, caPath);
  if (verified != TlsResult::Ok) return verified;
  if (QueryContextAttributesA(&s->context, SECPKG_ATTR_STREAM_SIZES, &s->sizes) != SEC_E_OK)
    return TlsResult::Failed;
  SecPkgContext_ConnectionInfo info{};
  if (QueryContextAttributesA(&s->context, SECPKG_ATTR_CONNECTION_INFO, &info) == SEC_E_OK)
    s->tls13 = (info.dwProtocol & SP_PROT_TLS1_3_CLIENT) != 0;
  state_ = std::move(s);
  return TlsResult::Ok;
}

bool TlsChannel::SendAll(const void* data, std::size_t size, int timeoutMs) {
  if (!IsOpen()) return false;
  State& s = *state_;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const char* p = static_cast<const char*>(data);
  std::string record;
  while (size > 0) {
    // One record carries at most cbMaximumMessage bytes. If that is 16384, a call with 40000 bytes
    // sends 16384, 16384 and 7232.
    const std::size_t piece = size < s.sizes.cbMaximumMessage ? size : s.sizes.cbMaximumMessage;
    record.assign(s.sizes.cbHeader + piece + s.sizes.cbTrailer, '\0');
    // The data is placed after room for the header, and EncryptMessage then works in place, so the
    // caller's buffer is never modified.
    record.replace(s.sizes.cbHeader, piece, p, piece);
    SecBuffer buffers[4] = {};
    buffers[0] = {s.sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()};
    buffers[1] = {static_cast<unsigned long>(piece), SECBUFFER_DATA, record.data() + s.sizes.cbHeader};
    buffers[2] = {s.sizes.cbTrailer, SECBUFFER_STREAM_TRAILER,
                  record.data() + s.sizes.cbHeader + piece};
    buffers[3] = {0, SECBUFFER_EMPTY, nullptr};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
    if (EncryptMessage(&s.context, 0, &desc, 0) != SEC_E_OK) return false;
    // Encryption updates the counts, and the trailer may come out shorter than the room kept for
    // it, so the length is added up from the buffers and not taken from record.
    const std::size_t total = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
    const int wait = LeftMs(deadline, timeoutMs);
    if (wait < 0 || !s.socket->SendAll(record.data(), total, wait)) return false;
    p += piece;
    size -= piece;
  }
  return true;
}

long long TlsChannel::Receive(void* buffer, std::size_t size, int timeoutMs) {
  if (!IsOpen() || size == 0) return -1;
  State& s = *state_;
  if (s.ended && s.plain.empty()) return 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Each turn hands out data, decrypts one record, or feeds one receive.
  for (int turn = 0; turn < 1 << 20; ++turn) {
    if (!s.plain.empty()) {
      const std::size_t n = size < s.plain.size() ? size : s.plain.size();
      s.plain.copy(static_cast<char*>(buffer), n);
      s.plain.erase(0, n);
      return static_cast<long long>(n);
    }
    SECURITY_STATUS status = SEC_E_INCOMPLETE_MESSAGE;
    if (!s.incoming.empty()) {
      const unsigned char recordType = static_cast<unsigned char>(s.incoming[0]);
      const std::size_t plainBefore = s.plain.size();
      SecBuffer buffers[4] = {};
      buffers[0] = {static_cast<unsigned long>(s.incoming.size()), SECBUFFER_DATA, s.incoming.data()};
      SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
      status = DecryptMessage(&s.context, &desc, 0, nullptr);
      if (status == SEC_E_OK || status == SEC_I_RENEGOTIATE || status == SEC_I_CONTEXT_EXPIRED) {
        std::string extra;
        for (const SecBuffer& b : buffers) {
          if (b.BufferType == SECBUFFER_DATA && b.pvBuffer)
            s.plain.append(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
          if (b.BufferType == SECBUFFER_EXTRA && b.pvBuffer)
            extra.assign(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
        }
        s.incoming.swap(extra);
      }
      if (status == SEC_I_CONTEXT_EXPIRED) return s.plain.empty() ? 0 : Receive(buffer, size, timeoutMs);
      if (status == SEC_I_RENEGOTIATE) {
        // New keys or tickets (TLS 1.3): the provider takes the rest itself.
        if (!s.tls13 || RunHandshake(s, false, deadline, timeoutMs, true) != TlsResult::Ok ||
            VerifyAgain(s) != TlsResult::Ok) {
          s.plain.clear();
          s.incoming.clear();
          Close();
          return -1;
        }
        continue;
      }
      if (status == SEC_E_OK && s.plain.size() == plainBefore &&
          (recordType == kAlertRecord || recordType == kDataRecord)) {
        // close_notify as some providers report it: an alert, or a data
        // record with nothing in it.
        s.ended = true;
        if (s.plain.empty()) return 0;
        continue;
      }
      if (status == SEC_E_OK) continue;
      if (status != SEC_E_INCOMPLETE_MESSAGE) return -1;
    }
    const int wait = LeftMs(deadline, timeoutMs);
    if (wait < 0) return -1;
    const int filled = Fill(s, wait);
    if (filled <= 0) return filled == 0 ? 0 : -1;
  }
  return -1;
}

void TlsChannel::Close() {
  if (!state_) return;
  State& s = *state_;
  // The closing notice is attempted only while the socket is open; the state is released either
  // way.
  if (s.haveContext && s.socket && s.socket->IsOpen()) {
    DWORD type = SCHANNEL_SHUTDOWN;
    SecBuffer control{sizeof type, SECBUFFER_TOKEN, &type};
    SecBufferDesc controlDesc{SECBUFFER_VERSION, 1, &control};
    // This only tells the context to shut down. The InitializeSecurityContextA call after it
    // produces the actual message to send.
    if (ApplyControlToken(&s.context, &controlDesc) == SEC_E_OK) {
      SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
      SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
      ULONG attributes = 0;
      SEC_CHAR* target = s.target.empty() ? nullptr : s.target.data();
      InitializeSecurityContextA(&s.credentials, &s.context, target, kContextFlags, 0, 0, nullptr,
                                 0, nullptr, &outDesc, &attributes, nullptr);
      // The result is ignored because the session ends regardless, and the wait is limited to 1000
      // ms.
      SendToken(s, out, 1000);
    }
  }
  state_.reset();
}

}  // namespace tavrel::platform
