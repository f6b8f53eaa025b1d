// windows-1251, the component's own code page, as a fixed table. Used at
// every boundary where text leaves the component (BSTRs, file names), so the
// result never depends on the system's ANSI code page. Pure data, no state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel::charset {

// The Unicode character of a windows-1251 byte (0x98, undefined, gives U+0020).
char16_t Cp1251ToUnicode(unsigned char byte);
// The windows-1251 byte of a character, or fallback when the code page lacks it.
unsigned char UnicodeToCp1251(char32_t ch, unsigned char fallback);

// Whole texts. UTF-16 and UTF-8 forms for the host boundary and the file
// system; characters that windows-1251 lacks become fallback. Invalid UTF-8
// bytes become fallback one by one.
std::u16string Cp1251ToUtf16(std::string_view text);
std::string Utf16ToCp1251(std::u16string_view text, unsigned char fallback = '?');
std::string Cp1251ToUtf8(std::string_view text);
std::string Utf8ToCp1251(std::string_view text, unsigned char fallback = '?');

// windows-1251 upper-casing of Latin and every Cyrillic letter of the code page.
unsigned char UpperCp1251(unsigned char byte);
std::string UpperCp1251(std::string_view text);

}  // namespace tavrel::charset
