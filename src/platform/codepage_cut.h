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

// iso-2022-jp to Shift_JIS as code page 932 reads it, which holds JIS X
// 0208 with the NEC row 13 ("\u2116" and the circled digits) that Japanese
// mailers use and the JIS X 0201 katakana, without shift states; both
// systems' own iso-2022-jp lack that row. A JIS X 0212 character, which
// code page 932 lacks, gives "?". shift is the escape in force (empty:
// ASCII) and carries to the next call; an escape or a two-byte character
// cut by the end of in is left in rest. Escapes not of iso-2022-jp stay as text.
std::string Iso2022JpToShiftJis(std::string_view in, std::string& shift, std::string& rest);

// The code page that stands for ISO-8859-16, which Windows lacks: both
// systems read it through Latin10ToUcs2, appending one unit per byte.
inline constexpr unsigned kLatin10CodePage = 28606;
void Latin10ToUcs2(std::string_view bytes, std::u16string& units);

// Length of the longest prefix of bytes made of whole characters.
std::size_t WholeCharacters(unsigned codePage, std::string_view bytes);

}  // namespace tavrel::platform::detail
