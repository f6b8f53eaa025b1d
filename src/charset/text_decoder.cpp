// Incoming part text in any charset to windows-1251, in pieces. Characters
// windows-1251 lacks become spaces (our own tables) or "?" (a foreign
// decoder); a UTF-8 sequence, UTF-7 run or UCS-2 unit cut between pieces is
// held until the next one. A label that may hide UTF-8 is judged first.
#include "charset/cp1251.h"
#include "charset/decoders.h"

#include "charset/detail/reverse.h"

namespace tavrel::charset {

void Ucs2ToCp1251Writer::Feed(std::u16string_view in, std::string& out) {
  for (const char16_t unit : in) {
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (!highSurrogate) out += '?';  // a pair counts once
      highSurrogate = false;
      continue;
    }
    highSurrogate = unit >= 0xD800 && unit <= 0xDBFF;
    out += highSurrogate ? '?' : static_cast<char>(UnicodeToCp1251(unit, '?'));
  }
}

void Ucs2ToCp1251Writer::Finish(std::string&) { highSurrogate = false; }

TextDecoder::TextDecoder(CharsetCode code, ForeignDecoder* foreign, bool guessUtf8)
    : code(code), foreign(foreign), guessUtf8(guessUtf8),
      reading(guessUtf8 ? Reading::kGuessing : Reading::kLabel) {}

void TextDecoder::Feed(std::string_view in, std::string& out) {
  if (reading == Reading::kUtf8) {
    utf8.FeedCp1251(in, out);
    return;
  }
  if (reading == Reading::kLabel) {
    FeedLabel(in, out);
    return;
  }
  if (pending.empty()) {
    std::size_t ascii = 0;
    while (ascii < in.size() && static_cast<unsigned char>(in[ascii]) < 0x80) ++ascii;
    out.append(in.substr(0, ascii));
    in.remove_prefix(ascii);
    if (in.empty()) return;
  }
  pending.append(in);
  guess.Feed(in);
  if (guess.Refuted()) {
    reading = Reading::kLabel;
    const std::string held = std::move(pending);
    pending.clear();
    FeedLabel(held, out);
  } else if (pending.size() >= detail::kMaxUtf8Guess) {
    reading = Reading::kUtf8;
    utf8.FeedCp1251(pending, out);
    pending.clear();
  }
}

void TextDecoder::Finish(std::string& out) {
  if (reading == Reading::kGuessing && !pending.empty()) {
    reading = guess.IsUtf8() ? Reading::kUtf8 : Reading::kLabel;
    const std::string held = std::move(pending);
    pending.clear();
    Feed(held, out);
  }
  if (reading == Reading::kUtf8) {
    utf8.FinishCp1251(out);
  } else {
    FinishLabel(out);
  }
  Reset();
}

void TextDecoder::FeedLabel(std::string_view in, std::string& out) {
  units.clear();
  if (foreign != nullptr) {
    foreign->Feed(in, units);
    writer.Feed(units, out);
    return;
  }
  if (code == kUtf8) {
    utf8.FeedCp1251(in, out);  // one pass, no UCS-2 in between
    return;
  }
  std::string bytes;
  if (code == kUtf7) {
    utf7.Feed(in, units);
  } else if (code == kUcs2) {
    std::size_t i = 0;
    if (hasOddByte && !in.empty()) {
      units.push_back(static_cast<char16_t>(oddByte | (static_cast<unsigned char>(in[0]) << 8)));
      hasOddByte = false;
      i = 1;
    }
    for (; i + 1 < in.size(); i += 2) {
      units.push_back(static_cast<char16_t>(static_cast<unsigned char>(in[i]) |
                                            (static_cast<unsigned char>(in[i + 1]) << 8)));
    }
    if (i < in.size()) {
      oddByte = static_cast<unsigned char>(in[i]);
      hasOddByte = true;
    }
  } else {
    // Single-byte text maps straight onto the end of out, with no string
    // of its own per piece.
    const auto& map = detail::kByteMaps[detail::TableIndex(code)][detail::TableIndex(kWindows1251)];
    const std::size_t at = out.size();
    out.resize(at + in.size());
    char* to = out.data() + at;
    for (const char c : in) *to++ = static_cast<char>(map[static_cast<unsigned char>(c)]);
    return;
  }
  CharsetConverter::FromUcs2(units, kWindows1251, bytes);
  out.append(bytes);
}

void TextDecoder::FinishLabel(std::string& out) {
  units.clear();
  if (foreign != nullptr) {
    foreign->Finish(units);
    writer.Feed(units, out);
    writer.Finish(out);
    return;
  }
  if (code == kUtf8) utf8.FinishCp1251(out);
  if (code == kUtf7) utf7.Finish(units);
  std::string bytes;
  CharsetConverter::FromUcs2(units, kWindows1251, bytes);
  out.append(bytes);
}

void TextDecoder::Reset() {
  reading = guessUtf8 ? Reading::kGuessing : Reading::kLabel;
  guess.Reset();
  pending.clear();
  utf8.Reset();
  utf7.Reset();
  units.clear();
  hasOddByte = false;
}

}  // namespace tavrel::charset
