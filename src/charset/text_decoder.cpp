// Incoming part text in any charset to windows-1251, in pieces. Characters
// windows-1251 lacks become spaces; a UTF-8 sequence, UTF-7 run or UCS-2
// unit cut between pieces is held until the next one.
#include "charset/decoders.h"

#include "charset/detail/reverse.h"

namespace tavrel::charset {

TextDecoder::TextDecoder(CharsetCode code) : code(code) {}

void TextDecoder::Feed(std::string_view in, std::string& out) {
  if (code == kUtf8) {
    utf8.FeedCp1251(in, out);  // one pass, no UCS-2 in between
    return;
  }
  std::string bytes;
  units.clear();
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

void TextDecoder::Finish(std::string& out) {
  units.clear();
  if (code == kUtf8) utf8.FinishCp1251(out);
  if (code == kUtf7) utf7.Finish(units);
  std::string bytes;
  CharsetConverter::FromUcs2(units, kWindows1251, bytes);
  out.append(bytes);
  Reset();
}

void TextDecoder::Reset() {
  utf8.Reset();
  utf7.Reset();
  units.clear();
  hasOddByte = false;
}

}  // namespace tavrel::charset
