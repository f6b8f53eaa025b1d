// The OAuth 2.0 refresh grant (RFC 6749, 6) for an XOAUTH2 login: the
// refresh token and the client's identity are POSTed to the token endpoint
// over verified TLS, and the access token of the JSON answer is handed to
// the login. An access token is kept in memory for the object's life,
// until a minute before it expires, for the same endpoint, client, scope,
// user and refresh token (or the one the provider rotated it to); it is
// never written anywhere. Every buffer that held a token or the client
// secret is wiped. Nothing here talks to the user: the fault says which
// of the four things went wrong, and ErrorText the provider's own words.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "transport/https_client.h"
#include "transport/server_string.h"
#include "transport/session_log.h"

namespace tavrel::transport {

enum class OAuthFault {
  None,
  Unreachable,    // no connection, no complete answer within the time
  CertUntrusted,  // the endpoint's certificate: untrusted, expired or for another name
  CaUnreadable,
  Refused,        // an RFC 6749 error answer (invalid_grant ...): see ErrorText
  BadAnswer,      // anything else: not HTTP, not JSON, no access_token, HTTP 500 ...
};

class OAuthTokens {
 public:
  OAuthTokens() = default;
  ~OAuthTokens();
  OAuthTokens(const OAuthTokens&) = delete;
  OAuthTokens& operator=(const OAuthTokens&) = delete;

  // The access token for a login into token: the kept one while it has
  // more than a minute left, else a new one from the endpoint. The log is
  // told the secrets to mask before anything is sent.
  OAuthFault AccessToken(const OAuthOptions& options, const std::string& caPath,
                         const std::string& user, const std::string& refreshToken,
                         const HttpsDeadlines& deadlines, SessionLog* log, std::string& token);

  // The refresh token of the last refresh: the rotated one when the
  // provider sent one, else the one that was used. "" before any refresh.
  const std::string& RefreshToken() const { return refreshToken_; }
  // After Refused: "error: error_description" as the provider gave them;
  // after BadAnswer: "HTTP status" when the answer was HTTP. Printable, at
  // most a few hundred bytes, secrets masked; UTF-8.
  const std::string& ErrorText() const { return errorText_; }
  // Refreshes made by this object, for tests and the log.
  int Refreshes() const { return refreshes_; }

 private:
  void Forget();

  std::string accessToken_;
  std::chrono::steady_clock::time_point validUntil_{};
  std::uint64_t usedKey_ = 0;     // of the refresh token that was sent
  std::uint64_t rotatedKey_ = 0;  // of the one the provider returned
  std::string refreshToken_;
  std::string errorText_;
  int refreshes_ = 0;
};

namespace detail {
// application/x-www-form-urlencoded value: unreserved bytes as they are,
// every other byte %XX.
std::string FormEscape(std::string_view value);
// Reads a token endpoint's answer. On None: token, lifetime (seconds, -1
// when not given) and rotated (empty when not given). errorText as above.
OAuthFault ReadTokenAnswer(int status, std::string_view body, std::string& token,
                           std::int64_t& lifetime, std::string& rotated, std::string& errorText);
}  // namespace detail

}  // namespace tavrel::transport
