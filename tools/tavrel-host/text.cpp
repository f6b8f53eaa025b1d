// UTF-8 and UTF-16 for the terminal and the BSTR boundary; invalid input
// becomes U+FFFD rather than stopping the tool.
#include "tavrel-host/text.h"

#include <cstdint>
#include <cstdio>

namespace tavrel::tools {

namespace {
// Converts between UTF-8 and UTF-16 one code point at a time. Utf16ToUtf8 joins surrogate pairs
// and passes each code point to AppendUtf8; Utf8ToUtf16 decodes the bytes and splits large code
// points into pairs again. The two BSTR functions add only the COM string's allocation and length
// to these. HresultText stands apart, and no state is kept between calls.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // The lead byte takes the bits above the low six: U+0416 gives 0xC0 | 0x10 and 0x80 | 0x16,
    // the bytes D0 96.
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
}  // namespace

std::string Utf16ToUtf8(const char16_t* text, std::size_t units) {
  std::string out;
  for (std::size_t i = 0; i < units; ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The low
      // half is then skipped.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      // Half of a pair on its own is no character and has no valid UTF-8 form.
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::string BstrToUtf8(BSTR text) {
  // A null BSTR means an empty string by COM convention. The stored length is used below, so
  // embedded zeros survive.
  if (!text) return {};
  return Utf16ToUtf8(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;  // stays 0 for a stray continuation byte or 0xF8..0xFF
    char32_t c = lead;
    if (lead < 0x80) {
      length = 1;
    } else if ((lead >> 5) == 0x06) {
      length = 2;
      c = lead & 0x1F;
    } else if ((lead >> 4) == 0x0E) {
      length = 3;
      c = lead & 0x0F;
    } else if ((lead >> 3) == 0x1E) {
      length = 4;
      c = lead & 0x07;
    }
    // The length test comes first, so a sequence cut off by the end of the text is never read past
    // it.
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (next & 0x3F);
    }
    if (!valid) {
      out.push_back(u'\uFFFD');
      // Moves on by one byte only, so a good character after a bad lead is kept: C3 41 becomes
      // U+FFFD and "A".
      ++i;
      continue;
    }
    i += length;
    if (c >= 0x10000) {
      // The reverse of the joining above: 0x1F600 leaves 0xF600, whose upper bits 0x3D give D83D
      // and lower bits 0x200 give DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// The result belongs to the caller, to be freed with SysFreeString. It is null when the allocation
// fails; empty text gives an empty BSTR, not null.
BSTR Utf8ToBstr(std::string_view text) {
  const std::u16string wide = Utf8ToUtf16(text);
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()),
                           static_cast<UINT>(wide.size()));
}

// Known codes get their name, as in "0x80004005 (E_FAIL)"; others are the number alone. The
// unsigned cast lets negative HRESULTs match the case labels.
std::string HresultText(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  const char* name = nullptr;
  switch (static_cast<std::uint32_t>(hr)) {
    case 0x00000000u: name = "S_OK"; break;
    case 0x00000001u: name = "S_FALSE"; break;
    case 0x80004001u: name = "E_NOTIMPL"; break;
    case 0x80004002u: name = "E_NOINTERFACE"; break;
    case 0x80004003u: name = "E_POINTER"; break;
    case 0x80004005u: name = "E_FAIL"; break;
    case 0x8007000Eu: name = "E_OUTOFMEMORY"; break;
    case 0x80040111u: name = "CLASS_E_CLASSNOTAVAILABLE"; break;
    case 0x80040154u: name = "REGDB_E_CLASSNOTREG"; break;
    case 0x800401F3u: name = "CO_E_CLASSSTRING"; break;
  }
  return name ? std::string(code) + " (" + name + ")" : std::string(code);
}

}  // namespace tavrel::tools
