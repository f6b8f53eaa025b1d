// UTF-8 and UTF-16 conversion for the host-script tool. Invalid UTF-8 bytes
// become U+FFFD one by one; lone surrogates are written as they are.
#include "script_text.h"

namespace tavrel::hostscript {

// Converts text between UTF-8 and the UTF-16 of a BSTR by way of code points. Utf8ToBstr collects
// the units in a u16string and allocates the BSTR once at the end; BstrToUtf8 goes the other way
// and joins surrogate pairs. Lengths are explicit in both directions, so embedded zero characters
// survive.
BSTR Utf8ToBstr(std::string_view utf8) {
  std::u16string wide;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    const int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len > 0 && i + len <= utf8.size();
    for (int k = 1; ok && k < len; ++k) {
      const unsigned char cb = static_cast<unsigned char>(utf8[i + k]);
      if ((cb & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (cb & 0x3F);
    }
    if (!ok) {
      // Only one byte is skipped, so decoding resumes at the next one. A text ending in E2 82
      // gives two U+FFFD: one for a three-byte start with too few bytes left, one for a stray
      // continuation byte.
      wide.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    i += len;
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600 here, which splits into 0xD83D and 0xDE00.
      c -= 0x10000;
      wide.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      wide.push_back(static_cast<char16_t>(c));
    }
  }
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()),
                           static_cast<UINT>(wide.size()));
}

std::string BstrToUtf8(const OLECHAR* text) {
  std::string out;
  if (text == nullptr) return out;
  // Reads the length stored in front of a BSTR, so text must be a real BSTR and not a plain wide
  // literal.
  const UINT length = SysStringLen(const_cast<BSTR>(text));
  for (UINT i = 0; i < length; ++i) {
    char32_t c = static_cast<char16_t>(text[i]);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < length) {
      const char32_t low = static_cast<char16_t>(text[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace tavrel::hostscript
