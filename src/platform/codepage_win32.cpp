// The code-page decoder on Windows: MultiByteToWideChar, which keeps no
// state between calls, so pieces are cut only after whole characters.
// iso-2022-jp is shifted into Shift_JIS here, its state kept between pieces,
// since the converter's own iso-2022-jp is missing from some systems (Wine)
// and lacks the NEC row elsewhere; ISO-8859-16, which Windows lacks, is read
// by our own table;
// gb18030 falls back to its GBK subset where the system lacks it, each
// four-byte character then giving U+FFFD.
#include <windows.h>

#include <string>

#include "platform/codepage.h"
#include "platform/codepage_cut.h"

namespace tavrel::platform {
namespace {

bool Converts(unsigned codePage) { return MultiByteToWideChar(codePage, 0, "a", 1, nullptr, 0) > 0; }

void AppendConverted(unsigned codePage, std::string_view bytes, std::u16string& units) {
  if (bytes.empty()) return;
  const int length = static_cast<int>(bytes.size());
  const int count = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
  if (count <= 0) return;
  const std::size_t base = units.size();
  units.resize(base + static_cast<std::size_t>(count));
  const int written = MultiByteToWideChar(codePage, 0, bytes.data(), length,
                                          reinterpret_cast<wchar_t*>(units.data() + base), count);
  units.resize(base + static_cast<std::size_t>(written > 0 ? written : 0));
}

}  // namespace

CodePageDecoder::CodePageDecoder(unsigned codePage) : codePage(codePage) {
  if (codePage == detail::kLatin10CodePage) {
    known = true;
    return;
  }
  if (codePage == 50220) {
    systemCodePage = 932;
  } else if (codePage == 54936 && !Converts(54936)) {
    systemCodePage = 936;
  } else {
    systemCodePage = codePage;
  }
  known = Converts(systemCodePage);
}

CodePageDecoder::~CodePageDecoder() = default;

void CodePageDecoder::Convert(std::string_view bytes, bool, std::u16string& units) {
  if (systemCodePage == codePage) {
    AppendConverted(codePage, bytes, units);
    return;
  }
  if (codePage == 50220) {
    std::string rest;
    const std::string sjis = detail::Iso2022JpToShiftJis(bytes, shift, rest);
    AppendConverted(systemCodePage, sjis, units);
    AppendConverted(systemCodePage, rest, units);  // only at the end: see Feed
    return;
  }
  // gb18030 through GBK: the runs between four-byte characters.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = detail::CharacterLength(codePage, p + i, bytes.size() - i);
    if (length == 4) {
      AppendConverted(systemCodePage, bytes.substr(start, i - start), units);
      units.push_back(u'\xFFFD');
      start = i + 4 < bytes.size() ? i + 4 : bytes.size();
    }
    i += length;
  }
  AppendConverted(systemCodePage, bytes.substr(start), units);
}

void CodePageDecoder::Feed(std::string_view in, std::u16string& units) {
  if (!known || in.empty()) return;
  if (codePage == detail::kLatin10CodePage) {
    detail::Latin10ToUcs2(in, units);
    return;
  }
  std::string text = held + std::string(in);
  if (codePage == 50220) {
    std::string rest;
    const std::string sjis = detail::Iso2022JpToShiftJis(text, shift, rest);
    AppendConverted(systemCodePage, sjis, units);
    held = rest;  // at most an escape or half a character
    return;
  }
  std::size_t cut = detail::WholeCharacters(codePage, text);
  if (text.size() - cut > detail::kMaxHeldBytes) cut = text.size();
  Convert(std::string_view(text).substr(0, cut), false, units);
  held = text.substr(cut);
}

void CodePageDecoder::Finish(std::u16string& units) {
  if (!known || codePage == detail::kLatin10CodePage) return;
  Convert(held, true, units);
  held.clear();
  shift.clear();
}

}  // namespace tavrel::platform
