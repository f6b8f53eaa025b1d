// Where the code-page decoder may cut the text it has, shared by both
// systems' converters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrel::platform::detail {

// Bytes the decoder holds back at most: a text without line ends (or with
// an endless broken character) is converted anyway beyond this, so holding
// never grows with the input.
inline constexpr std::size_t kMaxHeldBytes = 65536;

// Bytes of the character that starts at p (n bytes left), in the code
// pages with characters of more than one byte; 1 in every other.
std::size_t CharacterLength(unsigned codePage, const unsigned char* p, std::size_t n);

// iso-2022-jp to EUC-JP, which holds the same JIS X 0208, 0212 and 0201
// katakana without shift states; for a converter that lacks iso-2022-jp.
// shift is the escape in force (empty: ASCII) and carries to the next
// call; an escape or a two-byte character cut by the end of in is left in
// rest. Escapes not of iso-2022-jp stay as text.
std::string Iso2022JpToEucJp(std::string_view in, std::string& shift, std::string& rest);

// Length of the longest prefix of bytes made of whole characters.
std::size_t WholeCharacters(unsigned codePage, std::string_view bytes);

}  // namespace tavrel::platform::detail
