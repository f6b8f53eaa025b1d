// The refresh grant and its cache. The answer is judged as RFC 6749 says:
// 200 with a JSON object holding access_token (token_type, if given, must
// be Bearer); 400 or 401 with a JSON "error" is a refusal; anything else
// is an answer we cannot use. Unknown members are ignored (RFC 6749, 5.1).
#include "transport/oauth.h"

#include <vector>

#include "transport/json_reader.h"
#include "transport/secrets.h"

namespace tavrel::transport {
namespace detail {
namespace {

// Caps the whole error text, not each part: AppendPrintable compares the length of the string it
// appends to.
constexpr std::size_t kMaxErrorText = 300;
// A lifetime beyond a day is taken as a day: a clock fault at the provider
// must not keep a revoked token alive for ever.
constexpr std::int64_t kMaxLifetime = 86400;
constexpr std::int64_t kMarginSeconds = 60;

// A token goes into a SASL string or a form: printable ASCII, no space.
bool UsableToken(std::string_view token) {
  // A control byte must not pass, because XOAUTH2 separates its fields with byte 0x01. An empty
  // token fails too, so an accepted answer has a token to log in with.
  if (token.empty() || token.size() > 16384) return false;
  for (const char c : token)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
  return true;
}

// The provider's text, without control bytes, cut short.
void AppendPrintable(std::string_view text, std::string& out) {
  for (const char c : text) {
    if (out.size() >= kMaxErrorText) return;
    const auto u = static_cast<unsigned char>(c);
    // CR and LF become spaces, which keeps the provider's text on one line; bytes from 0x80 up
    // pass unchanged, so UTF-8 survives.
    out.push_back(u < 0x20 || u == 0x7F ? ' ' : c);
  }
}

// A missing member is fine and leaves -1, for unknown. False means the member is there but
// unusable, which makes the caller reject the whole answer.
bool Lifetime(const JsonMember* m, std::int64_t& seconds) {
  seconds = -1;
  if (m == nullptr) return true;
  if (m->type != JsonType::Number && m->type != JsonType::String) return false;
  // Digits, then perhaps a fraction that is dropped: "3599", 3599, 3599.0.
  std::int64_t value = 0;
  std::size_t i = 0;
  for (; i < m->value.size() && m->value[i] >= '0' && m->value[i] <= '9'; ++i) {
    // Growth stops once the value reaches the cap, so a long run of digits cannot overflow:
    // "864000" stands at 86400 after five digits, and the sixth is only skipped.
    if (value < kMaxLifetime) value = value * 10 + (m->value[i] - '0');
  }
  // No leading digit, as in "-5" or an empty string, is a failure; so is a tail such as the "e3"
  // of "1e3".
  if (i == 0) return false;
  if (i < m->value.size() && m->value[i] != '.') return false;
  seconds = value < kMaxLifetime ? value : kMaxLifetime;
  return true;
}

// Setting bit 0x20 folds ASCII letters, but it also makes pairs such as '[' and '{' equal. The
// result is exact only while one side is all letters, as "bearer" is.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
}

std::uint64_t Key(const OAuthOptions& o, const std::string& user, const std::string& refresh) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a: only to tell entries apart
  for (const std::string* part : {&o.endpoint, &o.clientId, &o.scope, &user, &refresh}) {
    for (const char c : *part) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    // Ends each part with a byte that UTF-8 text never contains, so the boundaries count: client
    // "ab" with scope "c" and client "a" with scope "bc" feed different bytes into the hash.
    h = (h ^ 0xFF) * 1099511628211ull;
  }
  return h;
}

}  // namespace

std::string FormEscape(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Three bytes out per byte in is the worst case, so the string never reallocates and leaves no
  // stray copy of a secret in freed memory.
  out.reserve(value.size() * 3);
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
        u == '.' || u == '_' || u == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      // High half first: '/' is 0x2F and gives %2F, a space gives %20. The index needs the
      // unsigned value, since a negative char would point outside the table.
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
  return out;
}

OAuthFault ReadTokenAnswer(int status, std::string_view body, std::string& token,
                           std::int64_t& lifetime, std::string& rotated, std::string& errorText) {
  token.clear();
  rotated.clear();
  errorText.clear();
  lifetime = -1;
  std::vector<JsonMember> members;
  const bool json = ReadJsonObject(body, members);
  OAuthFault fault = OAuthFault::BadAnswer;
  if (json && status == 200) {
    const JsonMember* access = FindJsonMember(members, "access_token");
    const JsonMember* type = FindJsonMember(members, "token_type");
    const JsonMember* refresh = FindJsonMember(members, "refresh_token");
    const bool typeOk = type == nullptr ||
                        (type->type == JsonType::String && SameIgnoringCase(type->value, "bearer"));
    // A JSON null counts as no rotation. A refresh token that is present but unusable spoils the
    // whole answer, even when the access token is good.
    const bool refreshOk = refresh == nullptr || refresh->type == JsonType::Null ||
                           (refresh->type == JsonType::String && UsableToken(refresh->value));
    if (access != nullptr && access->type == JsonType::String && UsableToken(access->value) &&
        typeOk && refreshOk && Lifetime(FindJsonMember(members, "expires_in"), lifetime)) {
      token = access->value;
      if (refresh != nullptr && refresh->type == JsonType::String) rotated = refresh->value;
      fault = OAuthFault::None;
    }
  } else if (json && (status == 400 || status == 401)) {
    const JsonMember* error = FindJsonMember(members, "error");
    if (error != nullptr && error->type == JsonType::String && !error->value.empty()) {
      AppendPrintable(error->value, errorText);
      const JsonMember* description = FindJsonMember(members, "error_description");
      if (description != nullptr && description->type == JsonType::String &&
          !description->value.empty()) {
        errorText += ": ";
        AppendPrintable(description->value, errorText);
      }
      fault = OAuthFault::Refused;
    }
  }
  // Also reached with status 200 when a member is missing or malformed, so "HTTP 200" is a
  // possible error text.
  if (fault == OAuthFault::BadAnswer) errorText = "HTTP " + std::to_string(status);
  for (JsonMember& m : members) Wipe(m.value);
  return fault;
}

}  // namespace detail

OAuthTokens::~OAuthTokens() {
  Forget();
  detail::Wipe(refreshToken_);
}

// refreshToken_ stays, so RefreshToken() still answers after a later refresh has failed.
void OAuthTokens::Forget() {
  detail::Wipe(accessToken_);
  usedKey_ = rotatedKey_ = 0;
}

// Serves the kept token if it fits, else forgets it, posts the form, judges the answer and stores
// the result. token is written only when None is returned.
OAuthFault OAuthTokens::AccessToken(const OAuthOptions& options, const std::string& caPath,
                                    const std::string& user, const std::string& refreshToken,
                                    const HttpsDeadlines& deadlines, SessionLog* log,
                                    std::string& token) {
  using Clock = std::chrono::steady_clock;
  errorText_.clear();
  if (log) {
    log->Secret(refreshToken);
    log->Secret(options.clientSecret);
    // The form carries the escaped spelling, which a mask for the raw one would miss: "a/b"
    // travels as "a%2Fb".
    log->Secret(detail::FormEscape(refreshToken));
    log->Secret(detail::FormEscape(options.clientSecret));
  }
  const std::uint64_t key = detail::Key(options, user, refreshToken);
  // Either key fits: after R1 was sent and R2 came back, a caller still holding R1 and one that
  // took over R2 both get the kept token. The steady clock keeps changes of the system time out of
  // the expiry.
  if (!accessToken_.empty() && (key == usedKey_ || key == rotatedKey_) && Clock::now() < validUntil_) {
    token = accessToken_;
    if (log) {
      log->Secret(token);
      log->Event("access token kept from an earlier refresh");
    }
    return OAuthFault::None;
  }
  // There is one slot only, so a call for another user or scope evicts the kept token, even if its
  // own refresh then fails.
  Forget();
  HttpsUrl url;
  // Nothing has been sent at this point, so the refresh is not counted and the error text stays
  // empty.
  if (!ParseHttpsUrl(options.endpoint, url)) return OAuthFault::BadAnswer;
  std::string form = "grant_type=refresh_token&refresh_token=" + detail::FormEscape(refreshToken) +
                     "&client_id=" + detail::FormEscape(options.clientId);
  if (!options.clientSecret.empty()) {
    std::string secret = detail::FormEscape(options.clientSecret);
    form += "&client_secret=" + secret;
    detail::Wipe(secret);
  }
  if (!options.scope.empty()) form += "&scope=" + detail::FormEscape(options.scope);
  HttpsAnswer answer;
  const HttpsFault fault = PostForm(url, form, caPath, deadlines, log, answer);
  detail::Wipe(form);
  // Counts attempts, whether or not the endpoint gave a usable answer.
  ++refreshes_;
  switch (fault) {
    case HttpsFault::None: break;
    case HttpsFault::Unreachable: return OAuthFault::Unreachable;
    case HttpsFault::CertUntrusted:
    case HttpsFault::CertExpired:
    case HttpsFault::CertWrongName: return OAuthFault::CertUntrusted;
    case HttpsFault::CaUnreadable: return OAuthFault::CaUnreadable;
    case HttpsFault::BadAnswer:
    case HttpsFault::TooLarge: return OAuthFault::BadAnswer;
  }
  std::string access;
  std::string rotated;
  std::int64_t lifetime = -1;
  const OAuthFault read =
      detail::ReadTokenAnswer(answer.status, answer.body, access, lifetime, rotated, errorText_);
  detail::Wipe(answer.body);
  detail::MaskSecret(errorText_, refreshToken);
  if (!options.clientSecret.empty()) detail::MaskSecret(errorText_, options.clientSecret);
  if (read != OAuthFault::None) return read;
  if (log) {
    log->Secret(access);
    log->Secret(rotated);
    log->Event(rotated.empty() ? "access token refreshed" : "access token refreshed, refresh token rotated");
  }
  detail::Wipe(refreshToken_);
  refreshToken_ = rotated.empty() ? refreshToken : rotated;
  // An unknown lifetime (-1) or one of 60 seconds or less is not kept: the token serves this login
  // only. A lifetime of 3599 is kept for 3539 seconds.
  if (lifetime > detail::kMarginSeconds) {
    accessToken_ = access;
    validUntil_ = Clock::now() + std::chrono::seconds(lifetime - detail::kMarginSeconds);
    usedKey_ = key;
    rotatedKey_ = rotated.empty() ? key : detail::Key(options, user, rotated);
  }
  // The swap moves the caller's former content into access, so the next line wipes that as well.
  token.swap(access);
  detail::Wipe(access);
  detail::Wipe(rotated);
  return OAuthFault::None;
}

}  // namespace tavrel::transport
