// windows-1251 table and the boundary conversions built on it.
#include "charset/cp1251.h"

#include <array>

#include "charset/detail/tables.h"

namespace tavrel::charset {
namespace {

// The table itself is shared with the converter: one copy of the data.
const auto& kTable = detail::kWindows1251Table;

// Reverse lookup built by the compiler: the first byte that maps to a
// character wins. Constant data, so no first use has to build it under a
// lock, and other files' start-up code may convert before this one's runs.
struct Reverse {
  std::array<unsigned char, 0x2200> map{};  // 0 = absent (0x00 handled apart)
  constexpr Reverse() {
    for (int b = 0xFF; b >= 0x80; --b) {
      char16_t c = kTable[b];
      if (c < map.size() && !(b == 0x98)) map[c] = static_cast<unsigned char>(b);
    }
  }
};
constexpr Reverse kReverse;
const Reverse& ReverseTable() { return kReverse; }

}  // namespace

char16_t Cp1251ToUnicode(unsigned char byte) {
  return kTable[byte];
}

unsigned char UnicodeToCp1251(char32_t ch, unsigned char fallback) {
  // ASCII, U+0000 included, returns here, which is what leaves 0 free to mean "absent" in the map.
  if (ch < 0x80) return static_cast<unsigned char>(ch);
  const auto& r = ReverseTable();
  // The size test must come first: ch can be as large as U+10FFFF, far past the end of the map.
  if (ch < r.map.size() && r.map[ch] != 0) return r.map[ch];
  return fallback;
}

std::u16string Cp1251ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (unsigned char c : text) out.push_back(Cp1251ToUnicode(c));
  return out;
}

std::string Utf16ToCp1251(std::u16string_view text, unsigned char fallback) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // U+1F600 arrives as D83D DE00 and gives one fallback, not two. An unpaired surrogate fails
    // this test and gets its own fallback from UnicodeToCp1251.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      ++i;  // a surrogate pair: one character, which the code page lacks
      out.push_back(static_cast<char>(fallback));
      continue;
    }
    out.push_back(static_cast<char>(UnicodeToCp1251(c, fallback)));
  }
  return out;
}

std::string Cp1251ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char b : text) {
    char16_t c = Cp1251ToUnicode(b);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      // Byte 0xC0 is U+0410, written as D0 90.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      // Byte 0x88, the euro sign U+20AC, becomes E2 82 AC.
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string Utf8ToCp1251(std::string_view text, unsigned char fallback) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    // The leading bits give the length: 110 is 2, 1110 is 3, 11110 is 4. A stray continuation byte
    // gives 0 and is rejected below.
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len > 0 && i + len <= text.size();
    for (int k = 1; ok && k < len; ++k) {
      unsigned char cb = static_cast<unsigned char>(text[i + k]);
      if ((cb & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (cb & 0x3F);
    }
    if (!ok) {
      out.push_back(static_cast<char>(fallback));
      // Only one byte is skipped, so good text after a broken lead survives: E2 41 42 gives the
      // fallback, then "AB".
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(UnicodeToCp1251(c, fallback)));
    i += len;
  }
  return out;
}

namespace {

constexpr unsigned char UpperOf(unsigned char b) {
  if (b >= 'a' && b <= 'z') return static_cast<unsigned char>(b - 32);
  if (b >= 0xE0) return static_cast<unsigned char>(b - 32);  // а..я
  // These letters lie outside the main block and have no fixed distance to their capitals: 0xB8 is
  // 16 above its own, 0xB3 only 1.
  switch (b) {
    case 0xB8: return 0xA8;  // ё
    case 0xBA: return 0xAA;  // є
    case 0xBF: return 0xAF;  // ї
    case 0xB3: return 0xB2;  // і
    case 0xB4: return 0xA5;  // ґ
    case 0xA2: return 0xA1;  // ў
    case 0xBC: return 0xA3;  // ј
    case 0xBE: return 0xBD;  // ѕ
    case 0x90: return 0x80;  // ђ
    case 0x83: return 0x81;  // ѓ
    case 0x9A: return 0x8A;  // љ
    case 0x9C: return 0x8C;  // њ
    case 0x9D: return 0x8D;  // ќ
    case 0x9E: return 0x8E;  // ћ
    case 0x9F: return 0x8F;  // џ
    default: return b;
  }
}

// Header blocks and names are upper-cased whole: one lookup per byte.
constexpr std::array<unsigned char, 256> kUpper = [] {
  std::array<unsigned char, 256> table{};
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int b = 0; b < 256; ++b) table[b] = UpperOf(static_cast<unsigned char>(b));
  return table;
}();

}  // namespace

unsigned char UpperCp1251(unsigned char b) { return kUpper[b]; }

std::string UpperCp1251(std::string_view text) {
  std::string out(text);
  const unsigned char* upper = kUpper.data();
  // The cast keeps the index in 0..255; where char is signed, 0xE0 would otherwise index at -32.
  for (char& c : out) c = static_cast<char>(upper[static_cast<unsigned char>(c)]);
  return out;
}

}  // namespace tavrel::charset
