// The smallest HTTPS client the token refresh needs: one POST of a form
// over a new connection, the answer read whole (http_response.h), the
// connection closed. TLS as for mail: the chain and the host name always
// checked, against the system's roots or a ca= file. No redirects, no
// cookies, no proxy, no keep-alive; every wait bounded like the mail
// connection's (connect per address, the handshake, the send, and the
// whole answer each within their time).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "transport/session_log.h"

namespace tavrel::transport {

struct HttpsUrl {
  std::string host;  // brackets of an IPv6 literal removed
  std::uint16_t port = 443;
  std::string target;  // path and query as sent, "/" at least
};

// "https://host[:port][/path][?query]"; no user part, no fragment, no
// spaces or control bytes. False for anything else (http:// included).
bool ParseHttpsUrl(std::string_view url, HttpsUrl& out);

enum class HttpsFault {
  None,
  Unreachable,   // no connection, lost, timed out, or TLS could not be set up
  CertUntrusted,
  CertExpired,
  CertWrongName,
  CaUnreadable,
  BadAnswer,     // not HTTP, broken framing
  TooLarge,      // past the header or body cap
};

struct HttpsAnswer {
  int status = 0;
  std::string body;  // may hold secrets: the caller wipes it
};

struct HttpsDeadlines {
  int connectMs = 30'000;
  int ioMs = 120'000;
};

// POSTs form (application/x-www-form-urlencoded) to url. The log, when not
// null, gets the request line and the status line, never the form or the
// body.
HttpsFault PostForm(const HttpsUrl& url, std::string_view form, const std::string& caPath,
                    const HttpsDeadlines& deadlines, SessionLog* log, HttpsAnswer& answer);

}  // namespace tavrel::transport
