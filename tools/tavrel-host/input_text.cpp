// Reading a host developer's text files, and what windows-1251 can hold.
#include "tavrel-host/input_text.h"

#include <cstdint>
#include <cstdio>

#include "charset/cp1251.h"

namespace tavrel::tools {
namespace {

// Turns a file's bytes into UTF-8 and finds the first character that windows-1251 lacks. The
// encodings are tried from the most telling to the least: a byte-order mark, then strict UTF-8,
// then windows-1251 for whatever is left. One strict decoder serves both the validity test and the
// later search, and its callers go by the length it sets, because a returned 0 can also be a valid
// U+0000.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// One character of strict UTF-8 at text[i] (no overlong forms, surrogates or
// values past U+10FFFF); length 0 for an invalid sequence.
char32_t NextUtf8(std::string_view text, std::size_t i, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[i]);
  length = 0;
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  std::size_t need = 0;
  char32_t c = 0;
  char32_t least = 0;
  // C0 and C1 could only start overlong forms and F5 upwards only values past U+10FFFF, so they
  // fall to the invalid branch along with stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) need = 1, c = lead & 0x1F, least = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) need = 2, c = lead & 0x0F, least = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) need = 3, c = lead & 0x07, least = 0x10000;
  else return 0;
  // i + need is the index of the last byte, so a sequence cut off by the end of the text is
  // invalid.
  if (i + need >= text.size()) return 0;
  for (std::size_t k = 1; k <= need; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    // D0 96 gives 0x10, then 0x10 << 6 | 0x16 = 0x416.
    c = (c << 6) | (next & 0x3F);
  }
  // The lead byte alone does not rule these out: E0 80 AF decodes to 0x2F, below its least of
  // 0x800, and F4 90 80 80 to 0x110000.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return 0;
  length = need + 1;
  return c;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0, length = 0; i < text.size(); i += length)
    if (NextUtf8(text, i, length), length == 0) return false;
  return true;
}

void AppendUtf8(std::string& out, char32_t c) {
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

// UTF-16 after its mark; a lone surrogate becomes U+FFFD, which the
// representability check then names.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra step of i then
        // passes the low half.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
    AppendUtf8(out, c);
  }
  if (bytes.size() % 2) AppendUtf8(out, 0xFFFD);  // a cut last unit
  return out;
}

}  // namespace

std::string InputTextToUtf8(std::string_view bytes, InputEncoding* which) {
  InputEncoding read = InputEncoding::kUtf8;
  std::string out;
  // A mark followed by invalid UTF-8 does not count: such bytes fall through to windows-1251, mark
  // included.
  if (bytes.substr(0, 3) == kUtf8Mark && IsUtf8(bytes.substr(3))) {
    read = InputEncoding::kUtf8WithMark;
    out.assign(bytes.substr(3));
  } else if (bytes.size() >= 2 && (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")) {
    read = InputEncoding::kUtf16;
    out = Utf16ToUtf8(bytes.substr(2), bytes[0] == '\xFE');
  } else if (IsUtf8(bytes)) {
    out.assign(bytes);
  } else {
    read = InputEncoding::kCp1251;
    out = charset::Cp1251ToUtf8(bytes);
  }
  if (which) *which = read;
  return out;
}

bool FindUnrepresentable(std::string_view utf8, Unrepresentable& found) {
  std::size_t line = 1;
  for (std::size_t i = 0, length = 0; i < utf8.size(); i += length) {
    char32_t c = NextUtf8(utf8, i, length);
    if (length == 0) {
      c = 0xFFFD;  // what an invalid byte would become on its way in
      // One byte is stepped over, as a length of 0 would keep the loop in place.
      length = 1;
    }
    if (c == '\n') ++line;
    // ASCII skips the lookup because 0 is the answer for "not in the code page", which U+0000
    // would otherwise be mistaken for.
    if (c >= 0x80 && charset::UnicodeToCp1251(c, 0) == 0) {
      found.line = line;
      found.character = c;
      return true;
    }
  }
  return false;
}

std::string DescribeUnrepresentable(const Unrepresentable& found) {
  if (found.character == 0xFFFD)
    return "line " + std::to_string(found.line) +
           ": a byte that is not UTF-8 (the text's encoding is mixed)";
  std::string shown;
  AppendUtf8(shown, found.character);
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(found.character));
  return "line " + std::to_string(found.line) + ": \"" + shown + "\" (" + code +
         ") is not in windows-1251, the component's code page";
}

}  // namespace tavrel::tools
