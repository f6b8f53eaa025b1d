// The system's code-page converter (MultiByteToWideChar under Wine, iconv
// on Linux): the same UCS-2 from both for every charset of the name table
// that has no table of our own, whole, byte by byte and in pieces.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/codepage.h"
#include "charset/charset.h"

namespace tavrel::platform {
namespace {

struct CodePageCase {
  const char* name;  // as a mail names it
  std::string bytes;
  std::u16string units;
};

const CodePageCase kCases[] = {
    {"iso-8859-1", "Andr\xE9 M\xFCller \xA9", u"Andr\u00E9 M\u00FCller \u00A9"},
    {"iso-8859-2", "\xA3\xF3\x64\xBC", u"\u0141\u00F3d\u017A"},
    {"iso-8859-7", "\xCA\xE1\xEB\xE7", u"\u039A\u03B1\u03BB\u03B7"},
    {"iso-8859-9", "\xDE\xFD\xF0", u"\u015E\u0131\u011F"},
    {"iso-8859-13", "R\xEEga", u"R\u012Bga"},
    {"iso-8859-15", "5 \xA4", u"5 \u20AC"},
    {"windows-1250", "\x84\x43\x7A\x65\x9C\xE6\x94", u"\u201ECze\u015B\u0107\u201D"},
    {"windows-1252", "\x93Quote\x94 \x96 \x80", u"\u201CQuote\u201D \u2013 \u20AC"},
    {"windows-1253", "\xC1\xE8\xDE", u"\u0391\u03B8\u03AE"},
    {"windows-1257", "R\xEEga", u"R\u012Bga"},
    {"koi8-u", "\xB7\xD6\xC1\xCB \xA6 \xAD", u"\u0407\u0436\u0430\u043A \u0456 \u0491"},
    {"gb2312", "\xD6\xD0\xCE\xC4 ok", u"\u4E2D\u6587 ok"},
    {"gbk", "\x81\x40", u"\u4E02"},
    {"gb18030", "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},
    {"big5", "\xA4\xA4\xA4\xE5", u"\u4E2D\u6587"},
    {"shift_jis", "\x93\xFA\x96\x7B\xB1", u"\u65E5\u672C\uFF71"},
    {"euc-jp", "\xC6\xFC\xCB\xDC\x8E\xB1", u"\u65E5\u672C\uFF71"},
    {"euc-kr", "\xC7\xD1\xB1\xB9", u"\uD55C\uAD6D"},
    {"ks_c_5601-1987", "\xC7\xD1\xB1\xB9", u"\uD55C\uAD6D"},
    {"iso-8859-16", "\xAA\xBA\xDE\xFE \xA4 \xE9", u"\u0218\u0219\u021A\u021B \u20AC \u00E9"},
    {"windows-874", "\xA1\xD2\xC3 \x80", u"\u0E01\u0E32\u0E23 \u20AC"},
    {"tis-620", "\xA1\xD2\xC3", u"\u0E01\u0E32\u0E23"},
    {"iso-8859-8-i", "\xF9\xEC\xE5\xED", u"\u05E9\u05DC\u05D5\u05DD"},
    // A converter that composes may hold the last letter until the end.
    {"windows-1258", "Vi\xEAt Nam", u"Vi\u00EAt Nam"},
    // The NEC row ("\u2116", circled digits) that Japanese mailers use.
    {"iso-2022-jp", "\x1B$B-b-!\x1B(B 15", u"\u2116\u2460 15"},
    {"iso-2022-jp", "\x1B$B'!'Q\x1B(B", u"\u0410\u0430"},
    // The shift state lasts across line ends, as a careless sender leaves it.
    {"iso-2022-jp", "\x1B$BF|\x1B(B ok\r\n", u"\u65E5 ok\r\n"},
    {"iso-2022-jp", "\x1B$BF|\r\nK\\\x1B(B ok\r\n", u"\u65E5\r\n\u672C ok\r\n"},
};

std::u16string Decode(unsigned codePage, const std::string& bytes, std::size_t piece) {
  CodePageDecoder decoder(codePage);
  std::u16string units;
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    decoder.Feed(std::string_view(bytes).substr(at, piece), units);
  decoder.Finish(units);
  return units;
}

TEST(CodePageDecoder, EveryTableCharsetIsKnown) {
  std::string unknown;
  for (const CodePageCase& c : kCases) {
    const unsigned codePage = charset::CodePageFromName(c.name);
    if (codePage == 0 || !CodePageDecoder(codePage).Known()) unknown += std::string(" ") + c.name;
  }
  EXPECT_EQ(unknown, "");
}

TEST(CodePageDecoder, EveryTableCharsetWholeAndInPieces) {
  for (const CodePageCase& c : kCases) {
    const unsigned codePage = charset::CodePageFromName(c.name);
    if (!CodePageDecoder(codePage).Known()) continue;  // reported above
    for (std::size_t piece : {c.bytes.size(), std::size_t{1}, std::size_t{2}, std::size_t{3}})
      EXPECT_EQ(Decode(codePage, c.bytes, piece), c.units) << c.name << " in pieces of " << piece;
  }
}

TEST(CodePageDecoder, LongTextInRandomPiecesEqualsWhole) {
  std::mt19937 rng(3);
  for (const CodePageCase& c : kCases) {
    const unsigned codePage = charset::CodePageFromName(c.name);
    if (!CodePageDecoder(codePage).Known()) continue;
    std::string text;
    std::u16string expected;
    for (int i = 0; i < 200; ++i) {
      text += c.bytes + "\r\n";
      expected += c.units + u"\r\n";
    }
    CodePageDecoder decoder(codePage);
    std::u16string units;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t n = 1 + rng() % 40;
      decoder.Feed(std::string_view(text).substr(at, n), units);
      at += n;
    }
    decoder.Finish(units);
    EXPECT_EQ(units, expected) << c.name;
  }
}

// Wine has no gb18030 converter: its GBK subset reads the two-byte
// characters, and each four-byte one gives U+FFFD where iconv gives the
// character (U+0080 here). Windows itself converts them.
TEST(CodePageDecoder, Gb18030FourByteCharacterIsOneCharacter) {
  const std::string text("\x81\x30\x81\x30x\xD6\xD0", 7);
  for (std::size_t piece : {text.size(), std::size_t{1}}) {
    const std::u16string units = Decode(54936, text, piece);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_TRUE(units[0] == u'\x0080' || units[0] == u'\xFFFD');
    EXPECT_EQ(units.substr(1), u"x\u4E2D");
  }
}

// Half-width katakana (ESC ( I) is not part of iso-2022-jp (RFC 1468) but
// is read, as mailers send it; JIS X 0212 is beyond code page 932.
TEST(CodePageDecoder, Iso2022JpShifts) {
  const CodePageCase cases[] = {
      {"iso-2022-jp", "a\x1B$BF|K\\\x1B(Bb", u"a\u65E5\u672Cb"},
      {"iso-2022-jp", "\x1B$@F|\x1B(Jx", u"\u65E5x"},
      {"iso-2022-jp", "\x1B(I1\x1B(B.", u"\uFF71."},
      {"iso-2022-jp", "\x1B$(D0!\x1B(B.", u"?."},
  };
  for (const CodePageCase& c : cases) {
    for (std::size_t piece : {c.bytes.size(), std::size_t{1}, std::size_t{2}})
      EXPECT_EQ(Decode(50220, c.bytes, piece), c.units) << c.bytes << " in pieces of " << piece;
  }
}

TEST(CodePageDecoder, UnknownCodePageGivesNothing) {
  CodePageDecoder decoder(12345);
  EXPECT_FALSE(decoder.Known());
  std::u16string units;
  decoder.Feed("abc", units);
  decoder.Finish(units);
  EXPECT_TRUE(units.empty());
  EXPECT_EQ(SystemCharsets().Open(12345), nullptr);
  EXPECT_NE(SystemCharsets().Open(28591), nullptr);
}

}  // namespace
}  // namespace tavrel::platform
