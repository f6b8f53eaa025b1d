// The eight character sets of the component, their names, and the table
// conversions of the five single-byte sets to and from UCS-2. Pure functions
// over constant tables; bad input never fails, it maps (unknown code ->
// windows-1251, character missing from a table -> 0x20).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tavrel::charset {

// An integer 0..7; every other value is treated as windows-1251.
using CharsetCode = int;
inline constexpr CharsetCode kWindows1251 = 0;
inline constexpr CharsetCode kKoi8R = 1;
inline constexpr CharsetCode kIso88595 = 2;
inline constexpr CharsetCode kCp866 = 3;
inline constexpr CharsetCode kMacCyrillic = 4;
inline constexpr CharsetCode kUtf7 = 5;
inline constexpr CharsetCode kUtf8 = 6;
inline constexpr CharsetCode kUcs2 = 7;

using CharsetTable = std::array<char16_t, 256>;

// UCS-2 here is native char16_t units; the big-endian byte form appears only
// where bytes leave or enter (ConvertOutgoingText, header words).
// Texts are whole strings: a NUL byte maps to NUL and does not end them.
class CharsetConverter {
 public:
  virtual ~CharsetConverter() = default;

  // Table of a code: 7 -> nullptr, 1..4 their own, everything else table 0.
  static const CharsetTable* TableFor(CharsetCode code);
  static char16_t ByteToUcs2(CharsetCode code, unsigned char byte);
  // First matching byte (so U+0020 -> 0x20); 0 -> 0; missing -> 0x20.
  static unsigned char Ucs2ToByte(CharsetCode code, char16_t value);

  // Replace the output; return the number of units / bytes written.
  static std::size_t BytesToUcs2(CharsetCode code, std::string_view text, std::u16string& units);
  static std::size_t Ucs2ToBytes(CharsetCode code, std::u16string_view units, std::string& bytes);

  // Guarded forms: false (output untouched) for code 5 (UTF-7).
  static bool ToUcs2(std::string_view text, CharsetCode code, std::u16string& units);
  static bool FromUcs2(std::u16string_view units, CharsetCode code, std::string& bytes);
  // Byte-by-byte through UCS-2, any length; false for code 5 on either side.
  static bool ConvertBytes(CharsetCode fromCode, std::string_view text, CharsetCode toCode,
                           std::string& bytes);
};

// Name written into outgoing headers; "windows-1251" outside 0..7.
std::string_view CharsetName(CharsetCode code);
// Code found in a charset name or a whole Content-Type value; 0 if none.
CharsetCode CharsetFromName(std::string_view text);
// The same, and whether one of the eight was named at all.
bool FindCharsetCode(std::string_view text, CharsetCode& code);

// Windows code page of a bare charset name (IANA names and common aliases,
// any case, quotes and blanks around it ignored); 0 for a name not known.
unsigned CodePageFromName(std::string_view name);

// A bare charset name as received text is read: one of the eight, or a
// code page for the system's converter (codePage != 0), which keeps the
// eight's reading (code) when the system cannot convert it. mayBeUtf8 for
// the labels UTF-8 senders wrongly give (none, us-ascii, iso-8859-1).
// littleEndian: UCS-2 units low byte first (utf-16le).
struct CharsetLabel {
  CharsetCode code = kWindows1251;
  unsigned codePage = 0;
  bool littleEndian = false;
  bool mayBeUtf8 = false;
};
CharsetLabel ReadCharsetLabel(std::string_view name);

}  // namespace tavrel::charset
