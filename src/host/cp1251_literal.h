// Russian text literals written readably in UTF-8 source and stored as the
// windows-1251 bytes the component works in, converted at compile time:
//   constexpr auto kNoMessage = Cp1251(u8"Нет текущего сообщения!");
// A character that windows-1251 lacks stops the build instead of turning
// into a wrong byte at run time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrel::host {

template <std::size_t N>
struct Cp1251Text {
  char bytes[N] = {};
  std::size_t size = 0;

  constexpr operator std::string_view() const { return {bytes, size}; }
  std::string str() const { return std::string(bytes, size); }
  const char* c_str() const { return bytes; }
};

namespace detail {

// Reached only in constant evaluation, where calling it is an error.
void CharacterNotInWindows1251();

consteval char Cp1251Byte(char32_t ch) {
  if (ch < 0x80) return static_cast<char>(ch);
  if (ch >= 0x0410 && ch <= 0x044F) return static_cast<char>(0xC0 + (ch - 0x0410));
  switch (ch) {
    case 0x0401: return static_cast<char>(0xA8);  // Ё
    case 0x0451: return static_cast<char>(0xB8);  // ё
    case 0x2116: return static_cast<char>(0xB9);  // №
    case 0x00AB: return static_cast<char>(0xAB);  // «
    case 0x00BB: return static_cast<char>(0xBB);  // »
    case 0x2013: return static_cast<char>(0x96);  // –
    case 0x2014: return static_cast<char>(0x97);  // —
    case 0x00A0: return static_cast<char>(0xA0);  // no-break space
  }
  CharacterNotInWindows1251();
  return '?';
}

}  // namespace detail

template <std::size_t N>
consteval Cp1251Text<N> Cp1251(const char8_t (&utf8)[N]) {
  Cp1251Text<N> out;
  std::size_t i = 0;
  while (i + 1 < N) {  // the last unit is the terminator
    char32_t ch = utf8[i];
    std::size_t extra = 0;
    if (ch >= 0xF0) {
      ch &= 0x07;
      extra = 3;
    } else if (ch >= 0xE0) {
      ch &= 0x0F;
      extra = 2;
    } else if (ch >= 0xC0) {
      ch &= 0x1F;
      extra = 1;
    }
    for (std::size_t k = 1; k <= extra; ++k) ch = (ch << 6) | (utf8[i + k] & 0x3F);
    i += extra + 1;
    out.bytes[out.size++] = detail::Cp1251Byte(ch);
  }
  return out;
}

}  // namespace tavrel::host
