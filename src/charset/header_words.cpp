// RFC 2047 encoded words. Decoding replaces each "=?charset?B|Q?text?=" by
// its windows-1251 text, drops the white space between two encoded words
// and joins the bytes of adjacent words in one charset before converting,
// so a character split across words survives. The result never holds CR,
// LF or NUL (each becomes a space). A malformed word stops the
// decoding (false) and the rest of the value is kept as it stood. The
// encoding side is in header_encode.cpp.
#include "charset/header_words.h"

#include <array>
#include <cstdint>

#include "charset/codecs.h"
#include "charset/decoders.h"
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
// add no bytes. A last group short of its pads still gives its bytes, as
// readers decode it ("VEVTVA=" is "TEST").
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
  const std::size_t tail = clean.size() - clean.size() % 4;
  std::uint32_t n = 0;
  int letters = 0;
  for (std::size_t i = tail; i < clean.size() && clean[i] != '='; ++i) {
    const int v = Base64Value(clean[i]);
    if (v < 0) return out;
    n = (n << 6) | static_cast<std::uint32_t>(v);
    ++letters;
  }
  if (letters >= 2) {
    n <<= 6 * (4 - letters);
    out.push_back(static_cast<char>(n >> 16));
    if (letters == 3) out.push_back(static_cast<char>(n >> 8));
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

bool SameLabel(const CharsetLabel& a, const CharsetLabel& b) {
  return a.code == b.code && a.codePage == b.codePage && a.littleEndian == b.littleEndian &&
         a.mayBeUtf8 == b.mayBeUtf8;
}

std::string Utf8ToCp1251Text(std::string_view bytes) {
  std::string out;
  Utf8Decoder decoder;
  decoder.FeedCp1251(bytes, out);
  decoder.FinishCp1251(out);
  return out;
}

}  // namespace

std::string DecodeCharsetText(std::string_view bytes, std::string_view charsetName,
                              const ForeignCharsets* foreign) {
  const CharsetLabel label = ReadCharsetLabel(charsetName.substr(0, charsetName.find('*')));
  if (label.mayBeUtf8 && LooksLikeUtf8(bytes)) return Utf8ToCp1251Text(bytes);
  std::u16string units;
  std::string out;
  if (label.codePage != 0 && foreign != nullptr) {
    if (const auto decoder = foreign->Open(label.codePage)) {
      decoder->Feed(bytes, units);
      decoder->Finish(units);
      Ucs2ToCp1251Writer writer;
      writer.Feed(units, out);
      return out;
    }
  }
  const CharsetCode code = label.code;
  if (code == kUtf7) {
    DecodeUtf7(bytes, units);  // an open run still gives its units
    CharsetConverter::FromUcs2(units, kWindows1251, out);
  } else if (code == kUtf8) {
    return Utf8ToCp1251Text(bytes);
  } else if (code == kUcs2) {
    // High byte first unless utf-16le or a byte-order mark says otherwise;
    // a mark read in the wrong order turns the rest round, and marks that
    // start later words are no text.
    bool littleEndian = label.littleEndian;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const unsigned char first = static_cast<unsigned char>(bytes[i]);
      const unsigned char second = static_cast<unsigned char>(bytes[i + 1]);
      const char16_t unit = littleEndian ? static_cast<char16_t>(first | (second << 8))
                                         : static_cast<char16_t>((first << 8) | second);
      if (unit == 0xFFFE) {
        littleEndian = !littleEndian;
      } else if (unit != 0xFEFF) {
        units.push_back(unit);
      }
    }
    CharsetConverter::FromUcs2(units, kWindows1251, out);
  } else {
    CharsetConverter::ConvertBytes(code, bytes, kWindows1251, out);
  }
  return out;
}

namespace {

// A decoded CR, LF or NUL would let a word add lines of its own to the
// header (a forged From); each becomes a space, whichever word or raw text
// it came from and however the words were joined.
void ClearLineBreaks(std::string& text) {
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
}

bool IsFoldingSpace(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

}  // namespace

bool DecodeHeaderWords(std::string_view value, std::string& result,
                       const ForeignCharsets* foreign) {
  result.clear();
  // Raw 8-bit text (RFC 6532) is UTF-8 when the whole value reads as such;
  // encoded words are ASCII and cannot change that.
  const bool rawUtf8 = LooksLikeUtf8(value);
  auto appendRaw = [&](std::string_view raw) {
    if (rawUtf8) {
      result += Utf8ToCp1251Text(raw);
    } else {
      result.append(raw);
    }
  };
  std::string pending;  // decoded bytes of adjacent words in one charset
  std::string_view pendingName;
  CharsetLabel pendingLabel;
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
    const std::string_view name = value.substr(b + 2, q - b - 2);
    const CharsetLabel label = ReadCharsetLabel(name.substr(0, name.find('*')));
    const std::string_view text = value.substr(q + 3, e - q - 3);
    std::string bytes = (value[q + 1] == 'B' || value[q + 1] == 'b') ? DecodeWordB(text)
                                                                      : DecodeWordQ(text);
    const std::string_view between = value.substr(pos, b - pos);
    const bool adjacent = havePending && IsFoldingSpace(between);
    if (adjacent && SameLabel(label, pendingLabel)) {
      pending += bytes;
    } else {
      if (havePending) result += DecodeCharsetText(pending, pendingName, foreign);
      if (!adjacent) appendRaw(between);
      pending = std::move(bytes);
      pendingName = name;
      pendingLabel = label;
      havePending = true;
    }
    pos = e + 2;
  }
  if (havePending) result += DecodeCharsetText(pending, pendingName, foreign);
  appendRaw(value.substr(pos));
  ClearLineBreaks(result);
  return complete;
}

}  // namespace tavrel::charset
