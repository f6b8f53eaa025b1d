// The client's SASL messages, base64 encoded, for AUTH in SMTP and POP3.
// The results hold the secret: callers wipe them once sent.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::transport::detail {

// RFC 4616: NUL user NUL password.
std::string PlainResponse(std::string_view user, std::string_view password);
// "user=NAME^Aauth=Bearer TOKEN^A^A", the form the OAuth providers document.
std::string XOAuth2Response(std::string_view user, std::string_view token);
// LOGIN's answers: the user name, then the password, each on its own.
std::string LoginResponse(std::string_view value);

// A windows-1251 user name or password as the secured logins send it:
// UTF-8 (RFC 4616, RFC 5034 and what Dovecot checks), with the no-break
// space mapped to a space as PRECIS OpaqueString (RFC 8265) does. Every
// character windows-1251 holds is already in NFC, so nothing else changes.
// Built in one buffer large enough from the start: the caller wipes it.
std::string SaslText(std::string_view cp1251);

}  // namespace tavrel::transport::detail
