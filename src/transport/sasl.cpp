// The clear forms are built in one buffer and wiped as soon as they are
// encoded, so only the encoded copy the caller wipes remains.
#include "transport/sasl.h"

#include "charset/codecs.h"
#include "charset/cp1251.h"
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

std::string SaslText(std::string_view cp1251) {
  std::string out;
  out.reserve(cp1251.size() * 3);  // never grows, so no unwiped copy is left behind
  for (const unsigned char b : cp1251) {
    char16_t c = charset::Cp1251ToUnicode(b);
    if (c == 0x00A0) c = u' ';
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string LoginResponse(std::string_view value) {
  std::string clear(value);
  return Encode(clear);
}

}  // namespace tavrel::transport::detail
