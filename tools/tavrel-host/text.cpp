// UTF-8 and UTF-16 for the terminal and the BSTR boundary; invalid input
// becomes U+FFFD rather than stopping the tool.
#include "tavrel-host/text.h"

#include <cstdint>
#include <cstdio>

namespace tavrel::tools {

namespace {

// Each conversion counts first and writes once into storage of the exact
// size: no growing buffer leaves a freed partial copy of the text behind,
// which matters for passwords.
template <typename Put>
void EachUtf8Byte(char32_t c, Put put) {
  // The caller must pass a code point of at most 0x10FFFF that is no surrogate, as nothing is
  // checked here. The lead byte carries the top bits and each later byte six more: U+20AC goes out
  // as E2 82 AC.
  if (c < 0x80) {
    put(static_cast<char>(c));
  } else if (c < 0x800) {
    put(static_cast<char>(0xC0 | (c >> 6)));
    put(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    put(static_cast<char>(0xE0 | (c >> 12)));
    put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    put(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    put(static_cast<char>(0xF0 | (c >> 18)));
    put(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    put(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

template <typename Put>
void EachUtf16Character(const char16_t* text, std::size_t units, Put put) {
  for (std::size_t i = 0; i < units; ++i) {
    char32_t c = text[i];
    // The bound is tested before text[i + 1] is read, so a high surrogate in the last unit falls
    // to the branch below and becomes U+FFFD.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      // Each half holds ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The low half
      // is then skipped, or it would come out again as a lone surrogate.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    EachUtf8Byte(c, put);
  }
}

// The UTF-16 units of UTF-8 text; an invalid byte gives U+FFFD.
template <typename Put>
void EachUtf16Unit(std::string_view text, Put put) {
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
    // A sequence cut off by the end of the text fails here, which also keeps the loop below from
    // reading past the end.
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (next & 0x3F);
    }
    if (!valid) {
      put(u'\uFFFD');
      // Only the lead byte is passed over, so decoding resumes at the very next byte and no valid
      // character after it is lost: E2 82 41 gives U+FFFD twice, then "A".
      ++i;
      continue;
    }
    i += length;
    if (c >= 0x10000) {
      c -= 0x10000;
      put(static_cast<char16_t>(0xD800 + (c >> 10)));
      put(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      put(static_cast<char16_t>(c));
    }
  }
}

void Zero(void* bytes, std::size_t size) {
  // Through volatile the writes must happen; plain stores to memory about to be freed could be
  // optimised away.
  auto* p = static_cast<volatile unsigned char*>(bytes);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

}  // namespace

std::string Utf16ToUtf8(const char16_t* text, std::size_t units) {
  std::size_t size = 0;
  EachUtf16Character(text, units, [&](char) { ++size; });
  std::string out(size, '\0');
  std::size_t at = 0;
  // Both passes must see the same text, since out[at++] relies on the first pass's count and
  // checks no bound.
  EachUtf16Character(text, units, [&](char c) { out[at++] = c; });
  return out;
}

std::string BstrToUtf8(BSTR text) {
  if (!text) return {};
  // The length comes from the BSTR's own prefix, so embedded nulls are kept.
  return Utf16ToUtf8(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::size_t size = 0;
  EachUtf16Unit(text, [&](char16_t) { ++size; });
  std::u16string out(size, u'\0');
  std::size_t at = 0;
  EachUtf16Unit(text, [&](char16_t c) { out[at++] = c; });
  return out;
}

BSTR Utf8ToBstr(std::string_view text) {
  std::size_t size = 0;
  EachUtf16Unit(text, [&](char16_t) { ++size; });
  // With a null source the units are left uninitialised and the second pass fills them; the
  // terminator is added by the call. Empty text gives an empty BSTR, so null means that the
  // allocation failed.
  BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(size));
  if (!out) return nullptr;
  std::size_t at = 0;
  EachUtf16Unit(text, [&](char16_t c) { out[at++] = static_cast<OLECHAR>(c); });
  return out;
}

void WipeBstr(BSTR text) {
  if (text) Zero(text, SysStringByteLen(text));
}

void ClearWiped(VARIANT& value) {
  // The wipe has to come first, because VariantClear frees the string.
  if (value.vt == VT_BSTR) WipeBstr(value.bstrVal);
  VariantClear(&value);
}

void DestroyWiped(SAFEARRAY* array) {
  if (!array) return;
  // These starting values describe an empty array, so if both bound calls fail the loop does not
  // run.
  LONG low = 0, high = -1;
  SafeArrayGetLBound(array, 1, &low);
  SafeArrayGetUBound(array, 1, &high);
  // A vector of VARIANTs, as the tool makes them: its strings in place.
  auto* elements = static_cast<VARIANT*>(array->pvData);
  // pvData is indexed from zero whatever the lower bound: bounds 1 to 3 visit elements 0 to 2.
  for (LONG i = 0; elements && i <= high - low; ++i)
    if (elements[i].vt == VT_BSTR) WipeBstr(elements[i].bstrVal);
  SafeArrayDestroy(array);
}

std::string HresultText(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  const char* name = nullptr;
  // HRESULT is signed and failure codes have the top bit set, so the cast lets them match the
  // unsigned labels. A code not listed is shown as its number alone.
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
