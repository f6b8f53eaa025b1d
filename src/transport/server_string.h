// Reads the server argument of the connect methods:
//   [scheme://]host[:port][?option&option...]
// Without "://" the string is today's plain form and goes to
// SplitServerAddress unchanged. With a scheme, the host may be an IPv6
// literal in brackets, options are name=value with %XX escapes, and every
// fault has its own code so the caller can say what to fix before anything
// is sent. Pure: no I/O, no allocation beyond the result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel::transport {

enum class Security { Plain, Implicit, StartTls };
enum class AuthMechanism { Default, Plain, Login, XOAuth2 };

enum class ServerStringFault {
  None,
  UnknownScheme,
  SchemeForOtherProtocol,  // pop3s:// given to the sending connect, and so on
  EmptyHost,
  BadPort,
  UnknownOption,
  BadOptionValue,  // a bad %XX, a repeated option, an unknown auth= value
  SchemeWithoutSlashes,  // "smtps:host": a scheme name and ":" with no "//"
  OAuthIncomplete,  // oauth= without client_id=, or beside auth= other than xoauth2
};

// oauth=PROVIDER and its companions: the password argument is then a
// refresh token, exchanged for an access token before the XOAUTH2 login.
struct OAuthOptions {
  std::string endpoint;  // the token endpoint's https:// URL; empty: no refresh
  std::string clientId;
  std::string clientSecret;  // a secret: wiped by whoever holds it
  std::string scope;
  bool Enabled() const { return !endpoint.empty(); }
};

// The token endpoint of a provider name (google, microsoft, yandex, mailru,
// any letter case), or of an https:// URL given instead; empty for neither.
std::string OAuthEndpoint(std::string_view provider);

struct ServerTarget {
  Security security = Security::Plain;
  bool schemeGiven = false;
  std::string host;  // brackets of an IPv6 literal removed
  std::uint16_t port = 0;
  AuthMechanism auth = AuthMechanism::Default;
  std::string caPath;  // empty: the system's trusted roots
  OAuthOptions oauth;
};

// pop3 false: the sending schemes (smtps, smtp+starttls); true: pop3s and
// pop3+stls. A plain-form string that today's parser refuses gives BadPort or
// EmptyHost, or SchemeWithoutSlashes when it begins with a scheme's name
// and ":" ("smtps:mail.example.com" cannot be a host and a port).
ServerStringFault ParseServerString(std::string_view text, bool pop3, ServerTarget& target);

}  // namespace tavrel::transport
