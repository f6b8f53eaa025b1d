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

}  // namespace tavrel::transport::detail
