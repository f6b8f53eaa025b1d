// The clear forms are built in one buffer and wiped as soon as they are
// encoded, so only the encoded copy the caller wipes remains.
#include "transport/sasl.h"

#include "charset/codecs.h"
#include "transport/secrets.h"

namespace tavrel::transport::detail {
namespace {

std::string Encode(std::string& clear) {
  std::string encoded = charset::EncodeBase64(clear);
  Wipe(clear);
  return encoded;
}

}  // namespace

std::string PlainResponse(std::string_view user, std::string_view password) {
  std::string clear;
  clear.reserve(user.size() + password.size() + 2);
  clear.push_back('\0');
  clear.append(user);
  clear.push_back('\0');
  clear.append(password);
  return Encode(clear);
}

std::string XOAuth2Response(std::string_view user, std::string_view token) {
  std::string clear;
  clear.reserve(user.size() + token.size() + 32);
  clear.append("user=");
  clear.append(user);
  clear.append("\x01" "auth=Bearer ");
  clear.append(token);
  clear.append("\x01\x01");
  return Encode(clear);
}

std::string LoginResponse(std::string_view value) {
  std::string clear(value);
  return Encode(clear);
}

}  // namespace tavrel::transport::detail
