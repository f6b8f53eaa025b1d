// Reads the server argument of the connect methods:
//   [scheme://]host[:port][/FOLDER][?option&option...]
// (a folder only for IMAP).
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
enum class Protocol { Smtp, Pop3, Imap };

enum class ServerStringFault {
  None,
  UnknownScheme,
  SchemeForOtherProtocol,  // pop3s:// given to the sending connect, and so on
  EmptyHost,
  BadPort,
  UnknownOption,
  BadOptionValue,  // a bad %XX, a repeated option, an unknown auth= value
  OptionForImap,   // unseen=, moveto= or a folder with a POP3 scheme
  SchemeWithoutSlashes,  // "smtps:host": a scheme name and ":" with no "//"
  OAuthIncomplete,  // oauth= without client_id=, or beside auth= other than xoauth2
};

// What a receiving script asked of SelectMessages beside the server.
struct ReceiveOptions {
  std::string seenPath;        // seen=: the seen-list file; empty: none
  std::uint32_t maxMessages = 0;   // max=: at most this many per call; 0: all
  std::int64_t maxSize = -1;       // maxsize=: larger ones as header only; -1: none
  bool unseen = false;             // unseen=1 (IMAP)
  std::string moveTo;              // moveto= (IMAP), windows-1251 as written
  // Whether anything asks for the server's list of ids and sizes.
  bool NeedsListing() const { return !seenPath.empty() || maxMessages != 0 || maxSize >= 0; }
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
  Protocol protocol = Protocol::Smtp;
  Security security = Security::Plain;
  bool schemeGiven = false;
  std::string host;  // brackets of an IPv6 literal removed
  std::uint16_t port = 0;
  AuthMechanism auth = AuthMechanism::Default;
  std::string caPath;  // empty: the system's trusted roots
  std::string folder;  // IMAP: windows-1251 with "/" between levels; empty: INBOX
  ReceiveOptions receive;
  OAuthOptions oauth;
};

// pop3 false: the sending schemes (smtps, smtp+starttls); true: the
// receiving ones (pop3s, pop3+stls, imaps, imap+starttls). A plain-form
// string that today's parser refuses gives BadPort or EmptyHost, or
// SchemeWithoutSlashes when it begins with a scheme's name and ":"
// ("smtps:mail.example.com" cannot be a host and a port).
ServerStringFault ParseServerString(std::string_view text, bool pop3, ServerTarget& target);

}  // namespace tavrel::transport
