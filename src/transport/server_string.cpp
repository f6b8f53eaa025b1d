// The scheme form is parsed strictly: anything not understood is a fault,
// never a guess, so a typing error cannot silently turn TLS off.
#include "transport/server_string.h"

#include <array>

#include "charset/ascii.h"

#include "transport/https_client.h"
#include "transport/limits.h"
#include "transport/secrets.h"
#include "transport/server_address.h"

namespace tavrel::transport {
namespace {

// These defaults serve only the form without "://". With a scheme, the port comes from the
// matching row of kSchemes, so changing one of them leaves the scheme forms as they were.
constexpr std::uint16_t kSmtpPort = 25;
constexpr std::uint16_t kPop3Port = 110;

struct SchemeInfo {
  std::string_view name;
  Protocol protocol;
  Security security;
  std::uint16_t port;
};

// No plain IMAP form: an IMAP login always goes over TLS.
constexpr std::array<SchemeInfo, 6> kSchemes{{
    {"smtps", Protocol::Smtp, Security::Implicit, 465},
    {"smtp+starttls", Protocol::Smtp, Security::StartTls, 587},
    {"pop3s", Protocol::Pop3, Security::Implicit, 995},
    {"pop3+stls", Protocol::Pop3, Security::StartTls, 110},
    {"imaps", Protocol::Imap, Security::Implicit, 993},
    {"imap+starttls", Protocol::Imap, Security::StartTls, 143},
}};

// A count or size option: decimal digits only, no sign, within max.
bool ParseNumber(std::string_view digits, std::uint64_t max, std::uint64_t& value) {
  // Nineteen digits reach at most 9999999999999999999, which is below 2^64, so the sum cannot wrap
  // before it is compared with max. Leading zeros count toward the length.
  if (digits.empty() || digits.size() > 19) return false;
  value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // value is already overwritten when this returns false, so callers may use it only after true.
  return value <= max;
}

using charset::AsciiLower;
using charset::EqualsAsciiNoCase;

// Gives 0 to 15 for a hex digit in either case and -1 for anything else. ParseAuthority also uses
// it as the test for characters allowed between brackets.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = AsciiLower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// %XX stands for one byte; a "%" not followed by two hex digits is a fault.
bool Unescape(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside text: "%41" passes with i = 0 because 2 < 3, while "%4" fails
    // because 2 is not below 2.
    if (i + 2 >= text.size()) return false;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    // "%41" gives 4 * 16 + 1 = 65, the letter A. "%00" gives a real NUL byte, which is why the
    // callers that store text look for '\0' after decoding.
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

// Accepts 1 to 65535 and writes port only on success. Five digits stop at 99999, so the 32-bit sum
// cannot overflow before the range check; "0", "65536" and an empty string are refused.
bool ParsePort(std::string_view digits, std::uint16_t& port) {
  if (digits.empty() || digits.size() > 5) return false;
  std::uint32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

// Splits the authority into host and optional port. rest keeps its leading colon, so "host" (empty
// rest, default port) differs from "host:" (rest is ":", no digits, BadPort). Every fault in the
// host is reported as EmptyHost, and target.host is assigned only once everything has passed.
ServerStringFault ParseAuthority(std::string_view authority, std::uint16_t defaultPort,
                                 ServerTarget& target) {
  std::string_view host;
  std::string_view rest;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return ServerStringFault::EmptyHost;
    // The brackets are dropped: "[::1]:993" leaves host "::1" and rest ":993".
    host = authority.substr(1, close - 1);
    // Only hex digits, colons and dots belong in an IPv6 literal.
    for (const char c : host)
      if (c != ':' && c != '.' && HexValue(c) < 0) return ServerStringFault::EmptyHost;
    if (host.find(':') == std::string_view::npos) return ServerStringFault::EmptyHost;
    rest = authority.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return ServerStringFault::BadPort;
  } else {
    // Without brackets the first colon starts the port, so a bare "::1" yields an empty host and
    // is refused.
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) rest = authority.substr(colon);
  }
  if (host.empty()) return ServerStringFault::EmptyHost;
  if (host.size() > detail::kMaxHostNameBytes) return ServerStringFault::EmptyHost;
  for (const char c : host)
    if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '@' || c == '[')
      return ServerStringFault::EmptyHost;
  target.port = defaultPort;
  if (!rest.empty() && !ParsePort(rest.substr(1), target.port)) return ServerStringFault::BadPort;
  target.host.assign(host);
  return ServerStringFault::None;
}

// A short name for the oauth option, matched without case by OAuthEndpoint, and the address it
// stands for.
struct Provider {
  std::string_view name;
  std::string_view endpoint;
};

// The endpoints each provider documents for the refresh grant.
constexpr std::array<Provider, 4> kProviders{{
    {"google", "https://oauth2.googleapis.com/token"},
    {"microsoft", "https://login.microsoftonline.com/common/oauth2/v2.0/token"},
    {"yandex", "https://oauth.yandex.ru/token"},
    {"mailru", "https://oauth.mail.ru/token"},
}};

// One option that may be given once, with a value that may not be empty.
bool TakeOnce(bool& seen, const std::string& value, std::string& into) {
  // A repeated option is a fault rather than a silent override, and on any refusal into keeps what
  // it held.
  if (seen || value.empty() || value.find('\0') != std::string::npos) return false;
  seen = true;
  into = value;
  return true;
}

// Walks the "name=value" pairs after the "?" and fills target, which must already hold its
// protocol because that decides which names are known. The first fault ends the walk, leaving
// earlier options stored. Rules that join several options wait until after the loop, so their
// order in the text does not matter.
ServerStringFault ParseOptions(std::string_view options, ServerTarget& target) {
  bool authSeen = false;
  bool caSeen = false;
  bool seenSeen = false, maxSeen = false, maxSizeSeen = false, unseenSeen = false, moveSeen = false;
  // True for POP3 and IMAP. For SMTP the receiving options fall through to the last branch and are
  // reported as UnknownOption.
  const bool receiving = target.protocol != Protocol::Smtp;
  ReceiveOptions& receive = target.receive;
  std::uint64_t number = 0;
  bool oauthSeen = false, clientIdSeen = false, clientSecretSeen = false, scopeSeen = false;
  std::string value;
  // Each turn consumes one option and its "&", so the loop ends.
  while (!options.empty()) {
    const std::size_t amp = options.find('&');
    const std::string_view option = options.substr(0, amp);
    options = amp == std::string_view::npos ? std::string_view() : options.substr(amp + 1);
    // Empty pieces are tolerated, so "a=1&&b=2" and a trailing "&" are no fault.
    if (option.empty()) continue;
    const std::size_t eq = option.find('=');
    const std::string_view name = option.substr(0, eq);
    if (eq == std::string_view::npos) return ServerStringFault::UnknownOption;
    // Decoding comes after the split, so a value can carry "&" as "%26". Only the first "="
    // separates, and later ones stay in the value. Names are compared undecoded.
    if (!Unescape(option.substr(eq + 1), value)) return ServerStringFault::BadOptionValue;
    if (EqualsAsciiNoCase(name, "auth")) {
      if (authSeen) return ServerStringFault::BadOptionValue;
      authSeen = true;
      if (EqualsAsciiNoCase(value, "plain")) target.auth = AuthMechanism::Plain;
      else if (EqualsAsciiNoCase(value, "login")) target.auth = AuthMechanism::Login;
      else if (EqualsAsciiNoCase(value, "xoauth2")) target.auth = AuthMechanism::XOAuth2;
      else return ServerStringFault::BadOptionValue;
    } else if (EqualsAsciiNoCase(name, "ca")) {
      if (caSeen || value.empty() || value.find('\0') != std::string::npos)
        return ServerStringFault::BadOptionValue;
      caSeen = true;
      target.caPath = value;
    } else if (receiving && EqualsAsciiNoCase(name, "seen")) {
      if (seenSeen || value.empty() || value.find('\0') != std::string::npos)
        return ServerStringFault::BadOptionValue;
      seenSeen = true;
      receive.seenPath = value;
    } else if (receiving && EqualsAsciiNoCase(name, "max")) {
      // Zero is refused here though maxsize accepts it. The limit 0xFFFFFFFF is the largest count
      // the 32-bit cast below keeps whole.
      if (maxSeen || !ParseNumber(value, 0xFFFFFFFFu, number) || number == 0)
        return ServerStringFault::BadOptionValue;
      maxSeen = true;
      receive.maxMessages = static_cast<std::uint32_t>(number);
    } else if (receiving && EqualsAsciiNoCase(name, "maxsize")) {
      // The limit 2^62 fits a signed 64-bit integer, so the cast to maxSize cannot turn negative.
      if (maxSizeSeen || !ParseNumber(value, std::uint64_t{1} << 62, number))
        return ServerStringFault::BadOptionValue;
      maxSizeSeen = true;
      receive.maxSize = static_cast<std::int64_t>(number);
    } else if (receiving && (EqualsAsciiNoCase(name, "unseen") || EqualsAsciiNoCase(name, "moveto"))) {
      // With POP3 these names are recognised but get a fault of their own, which tells the user
      // more than an unknown option would.
      if (target.protocol != Protocol::Imap) return ServerStringFault::OptionForImap;
      if (EqualsAsciiNoCase(name, "unseen")) {
        if (unseenSeen || (value != "0" && value != "1")) return ServerStringFault::BadOptionValue;
        unseenSeen = true;
        receive.unseen = value == "1";
      } else {
        if (moveSeen || value.empty() || value.find('\0') != std::string::npos)
          return ServerStringFault::BadOptionValue;
        moveSeen = true;
        receive.moveTo = value;
      }
    } else if (EqualsAsciiNoCase(name, "oauth")) {
      if (oauthSeen) return ServerStringFault::BadOptionValue;
      oauthSeen = true;
      target.oauth.endpoint = OAuthEndpoint(value);
      if (target.oauth.endpoint.empty()) return ServerStringFault::BadOptionValue;
    } else if (EqualsAsciiNoCase(name, "client_id")) {
      if (!TakeOnce(clientIdSeen, value, target.oauth.clientId)) return ServerStringFault::BadOptionValue;
    } else if (EqualsAsciiNoCase(name, "client_secret")) {
      const bool taken = TakeOnce(clientSecretSeen, value, target.oauth.clientSecret);
      // The shared buffer is wiped before the result is looked at, so the decoded secret is
      // cleared from it whether or not it was taken.
      detail::Wipe(value);
      if (!taken) return ServerStringFault::BadOptionValue;
    } else if (EqualsAsciiNoCase(name, "scope")) {
      if (!TakeOnce(scopeSeen, value, target.oauth.scope)) return ServerStringFault::BadOptionValue;
    } else {
      return ServerStringFault::UnknownOption;
    }
  }
  detail::Wipe(value);
  const bool companions = clientIdSeen || clientSecretSeen || scopeSeen;
  if (oauthSeen || companions) {
    // client_secret and scope are optional, but oauth and client_id need each other.
    if (!oauthSeen || !clientIdSeen) return ServerStringFault::OAuthIncomplete;
    if (target.auth == AuthMechanism::Default) target.auth = AuthMechanism::XOAuth2;
    // An explicit auth=plain or auth=login contradicts a token grant. With no auth option the line
    // above has already chosen XOAUTH2.
    if (target.auth != AuthMechanism::XOAuth2) return ServerStringFault::OAuthIncomplete;
  }
  return ServerStringFault::None;
}

}  // namespace

// Known names win; other text must parse as an https URL and is then returned unchanged. An empty
// result means neither, and ParseOptions turns it into BadOptionValue.
std::string OAuthEndpoint(std::string_view provider) {
  for (const Provider& p : kProviders)
    if (EqualsAsciiNoCase(provider, p.name)) return std::string(p.endpoint);
  HttpsUrl url;
  if (ParseHttpsUrl(provider, url)) return std::string(provider);
  return {};
}

// Text without "://" is a plain "host:port"; otherwise scheme, authority, folder and options are
// taken in that order. target is reset first and filled along the way, so after a fault it may be
// partly set and only None makes it usable.
ServerStringFault ParseServerString(std::string_view text, bool pop3, ServerTarget& target) {
  target = ServerTarget{};
  const std::size_t mark = text.find("://");
  if (mark == std::string_view::npos) {
    target.protocol = pop3 ? Protocol::Pop3 : Protocol::Smtp;
    if (detail::SplitServerAddress(text, pop3 ? kPop3Port : kSmtpPort, target.host, target.port))
      return ServerStringFault::None;
    // Reached only when the plain form failed. "smtps:mail.example" has no valid port, but its
    // head is a known scheme, so the user is told about the missing slashes instead of a bad port.
    const std::size_t colon = text.find(':');
    for (const SchemeInfo& s : kSchemes)
      if (colon != std::string_view::npos && EqualsAsciiNoCase(text.substr(0, colon), s.name))
        return ServerStringFault::SchemeWithoutSlashes;
    return ServerStringFault::BadPort;
  }
  const std::string_view scheme = text.substr(0, mark);
  const SchemeInfo* found = nullptr;
  for (const SchemeInfo& s : kSchemes)
    if (EqualsAsciiNoCase(scheme, s.name)) found = &s;
  if (!found) return ServerStringFault::UnknownScheme;
  // pop3 here means receiving, so it admits both POP3 and IMAP schemes: for "imaps" the left side
  // is true and equals pop3. "smtps" with pop3 set, or "pop3s" without it, is a fault.
  if ((found->protocol != Protocol::Smtp) != pop3) return ServerStringFault::SchemeForOtherProtocol;
  target.schemeGiven = true;
  target.protocol = found->protocol;
  target.security = found->security;
  std::string_view rest = text.substr(mark + 3);
  // The options are cut off first, so a "/" inside a value such as a file path is not taken for
  // the start of a folder.
  const std::size_t question = rest.find('?');
  std::string_view authority = rest.substr(0, question);
  // The folder follows the first "/" after the host; a trailing "/" alone
  // is what people copy from addresses.
  const std::size_t bracket = authority.find(']');
  const std::size_t slash = authority.find('/', bracket == std::string_view::npos ? 0 : bracket);
  std::string_view folder;
  if (target.protocol == Protocol::Smtp) {
    // Only one trailing "/" is dropped for SMTP. Any other slash stays in the authority and
    // ParseAuthority refuses it.
    if (!authority.empty() && authority.back() == '/') authority.remove_suffix(1);
  } else if (slash != std::string_view::npos) {
    folder = authority.substr(slash + 1);
    authority = authority.substr(0, slash);
  }
  const ServerStringFault hostFault = ParseAuthority(authority, found->port, target);
  if (hostFault != ServerStringFault::None) return hostFault;
  if (!folder.empty()) {
    if (target.protocol != Protocol::Imap) return ServerStringFault::OptionForImap;
    // The checks run on the decoded name, so "a%2F%2Fb" is refused just like "a//b". A non-empty
    // folder that decodes has at least one byte, which back() below relies on.
    if (!Unescape(folder, target.folder) || target.folder.find('\0') != std::string::npos)
      return ServerStringFault::BadOptionValue;
    // "a//b" or a trailing "/" names no folder level.
    if (target.folder.find("//") != std::string::npos || target.folder.back() == '/')
      return ServerStringFault::BadOptionValue;
  }
  if (question == std::string_view::npos) return ServerStringFault::None;
  return ParseOptions(rest.substr(question + 1), target);
}

}  // namespace tavrel::transport
