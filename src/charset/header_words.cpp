// RFC 2047 encoded words. Decoding replaces each "=?charset?B|Q?text?=" by
// its windows-1251 text, drops the white space between two encoded words
// and joins the bytes of adjacent words in one charset before converting,
// so a character split across words survives. A malformed word stops the
// decoding (false) and the rest of the value is kept as it stood. The
// encoding side is in header_encode.cpp.
#include "charset/header_words.h"

#include <array>
#include <cstdint>

#include "charset/codecs.h"
#include "charset/outgoing.h"

namespace tavrel::charset {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  for (int i = 0; i < 64; ++i)
    if (kAlphabet[i] == c) return i;
  return c == '=' ? 0 : -1;
}

// B text: CR LF, TAB and space removed, groups of four decoded until the
// first invalid character; the rest of the word is lost. Pad characters
// add no bytes.
std::string DecodeWordB(std::string_view text) {
  std::string clean;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
    } else if (c != '\t' && c != ' ') {
      clean.push_back(c);
    }
  }
  std::string out;
  for (std::size_t i = 0; i + 4 <= clean.size(); i += 4) {
    int v[4];
    int pads = 0;
    for (int k = 0; k < 4; ++k) {
      v[k] = Base64Value(clean[i + k]);
      if (v[k] < 0) return out;
      if (clean[i + k] == '=') ++pads;
    }
    const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    const char bytes[3] = {static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                           static_cast<char>(n)};
    out.append(bytes, pads > 3 ? 0 : 3 - pads);
  }
  return out;
}

// Q text: "_" is a space (RFC 2047), then quoted-printable.
std::string DecodeWordQ(std::string_view text) {
  std::string spaced(text);
  for (char& c : spaced)
    if (c == '_') c = ' ';
  return DecodeQuotedPrintable(spaced);
}

std::string ToCp1251(std::string_view bytes, CharsetCode code) {
  std::u16string units;
  std::string out;
  if (code == kUtf7) {
    DecodeUtf7(bytes, units);  // an open run still gives its units
    CharsetConverter::FromUcs2(units, kWindows1251, out);
  } else if (code == kUtf8) {
    units = DecodeUtf8(bytes);
    CharsetConverter::FromUcs2(units, kWindows1251, out);
  } else if (code == kUcs2) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {  // high byte first
      const char16_t v = static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                               static_cast<unsigned char>(bytes[i + 1]));
      if (v == 0) break;
      units.push_back(v);
    }
    CharsetConverter::FromUcs2(units, kWindows1251, out);
  } else {
    CharsetConverter::ConvertBytes(code, bytes, kWindows1251, out);
  }
  std::string clean;  // a decoded line break would split the header line
  clean.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') {
      ++i;
      continue;
    }
    clean.push_back(out[i]);
  }
  return clean;
}

bool IsFoldingSpace(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

}  // namespace

bool DecodeHeaderWords(std::string_view value, std::string& result) {
  result.clear();
  std::string pending;  // decoded bytes of adjacent words in one charset
  CharsetCode pendingCode = kWindows1251;
  bool havePending = false;
  std::size_t pos = 0;  // the search never returns into inserted text
  bool complete = true;
  while (pos < value.size()) {
    const std::size_t b = value.find("=?", pos);
    if (b == std::string_view::npos) break;
    const std::size_t q = value.find('?', b + 2);
    const std::size_t e = q == std::string_view::npos || q + 3 > value.size()
                              ? std::string_view::npos
                              : value.find("?=", q + 3);
    if (e == std::string_view::npos) {
      complete = false;
      break;
    }
    const CharsetCode code = CharsetFromName(value.substr(b + 2, q - b - 2));
    const std::string_view text = value.substr(q + 3, e - q - 3);
    std::string bytes = (value[q + 1] == 'B' || value[q + 1] == 'b') ? DecodeWordB(text)
                                                                      : DecodeWordQ(text);
    if (code != kUcs2) bytes.resize(bytes.find('\0') == std::string::npos ? bytes.size()
                                                                          : bytes.find('\0'));
    const std::string_view between = value.substr(pos, b - pos);
    const bool adjacent = havePending && IsFoldingSpace(between);
    if (adjacent && code == pendingCode) {
      pending += bytes;
    } else {
      if (havePending) result += ToCp1251(pending, pendingCode);
      if (!adjacent) result.append(between);
      pending = std::move(bytes);
      pendingCode = code;
      havePending = true;
    }
    pos = e + 2;
  }
  if (havePending) result += ToCp1251(pending, pendingCode);
  result.append(value.substr(pos));
  return complete;
}

}  // namespace tavrel::charset
