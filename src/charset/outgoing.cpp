// windows-1251 text into the bytes of an outgoing message's charset.
// Never fails; characters the target lacks become spaces.
#include "charset/outgoing.h"

#include "charset/codecs.h"

namespace tavrel::charset {

std::string ConvertOutgoingText(std::string_view text, CharsetCode code) {
  std::string bytes;
  if (code != kUtf7 && code != kUtf8 && code != kUcs2) {
    CharsetConverter::ConvertBytes(kWindows1251, text, code, bytes);
    return bytes;
  }
  std::u16string units;
  CharsetConverter::ToUcs2(text, kWindows1251, units);
  if (code == kUtf8) return EncodeUtf8(units);
  if (code == kUtf7) return EncodeUtf7(units);
  bytes.reserve(units.size() * 2);
  for (char16_t v : units) {  // high byte first, no byte order mark
    bytes.push_back(static_cast<char>(v >> 8));
    bytes.push_back(static_cast<char>(v & 0xFF));
  }
  return bytes;
}

}  // namespace tavrel::charset
