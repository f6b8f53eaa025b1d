// Conversion tables: every entry against iconv, reverse lookups against a first-match search, ConvertBytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "charset/charset.h"
#include "charset/cp1251.h"
#include "charset/test_helpers.h"

#ifndef _WIN32
#include <iconv.h>
#endif

namespace tavrel::charset {
namespace {

using C = CharsetConverter;

#ifndef _WIN32
// The character glibc gives for one byte, or -1 if it has none.
int IconvChar(const char* name, unsigned char byte) {
  iconv_t cd = iconv_open("UTF-16BE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return -2;
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[4] = {};
  char* ip = in;
  char* op = reinterpret_cast<char*>(out);
  size_t il = 1, ol = sizeof out;
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || ol != 2) return -1;
  return (out[0] << 8) | out[1];
}

struct IconvCase {
  CharsetCode code;
  const char* name;
};

TEST(CharsetTables, EveryEntryMatchesIconv) {
  for (IconvCase c : {IconvCase{kWindows1251, "CP1251"}, IconvCase{kKoi8R, "KOI8-R"},
                      IconvCase{kIso88595, "ISO-8859-5"}, IconvCase{kCp866, "CP866"},
                      IconvCase{kMacCyrillic, "MAC-CYRILLIC"}}) {
    for (int b = 0; b < 256; ++b) {
      int expected = IconvChar(c.name, static_cast<unsigned char>(b));
      ASSERT_NE(expected, -2) << c.name;
      if (c.code == kWindows1251 && b == 0x98) expected = 0x20;  // undefined there
      // glibc's Mac Cyrillic is the current Apple table; ours is the older
      // code page 10007, which differs at these two bytes.
      if (c.code == kMacCyrillic && b == 0xA2) expected = 0x00A2;
      if (c.code == kMacCyrillic && b == 0xB6) expected = 0x2202;
      EXPECT_EQ(C::ByteToUcs2(c.code, static_cast<unsigned char>(b)), expected)
          << c.name << " byte " << b;
    }
  }
}
#endif

TEST(CharsetTables, MacCyrillicOlderForm) {
  EXPECT_EQ(C::ByteToUcs2(kMacCyrillic, 0xA2), 0x00A2);
  EXPECT_EQ(C::ByteToUcs2(kMacCyrillic, 0xB6), 0x2202);
  EXPECT_EQ(C::ByteToUcs2(kMacCyrillic, 0xFF), 0x00A4);
  std::string out;
  ASSERT_TRUE(C::ConvertBytes(kMacCyrillic, "\xFF", kWindows1251, out));
  EXPECT_EQ(out, "\xA4");
}

TEST(CharsetTables, SharesTheBoundaryTable) {
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(C::ByteToUcs2(kWindows1251, static_cast<unsigned char>(b)),
              Cp1251ToUnicode(static_cast<unsigned char>(b)));
}

TEST(CharsetTables, TableForCodes) {
  EXPECT_EQ(C::TableFor(kUcs2), nullptr);
  const CharsetTable* table0 = C::TableFor(kWindows1251);
  for (CharsetCode code : {kUtf7, kUtf8, -1, 8, 1000}) EXPECT_EQ(C::TableFor(code), table0);
  for (CharsetCode code : {kKoi8R, kIso88595, kCp866, kMacCyrillic})
    EXPECT_NE(C::TableFor(code), table0);
}

// The reverse direction must answer exactly as a linear first-match search
// over the table, for every 16-bit value.
TEST(CharsetTables, ReverseLookupEqualsFirstMatchSearch) {
  for (CharsetCode code : {kWindows1251, kKoi8R, kIso88595, kCp866, kMacCyrillic, kUtf8, 9}) {
    const CharsetTable& table = *C::TableFor(code);
    for (int v = 0; v < 0x10000; ++v) {
      int expected = 0x20;
      if (v == 0) expected = 0;
      for (int b = 0; b < 256 && v != 0; ++b) {
        if (table[b] == v) {
          expected = b;
          break;
        }
      }
      ASSERT_EQ(C::Ucs2ToByte(code, static_cast<char16_t>(v)), expected)
          << "code " << code << " value " << v;
    }
  }
}

TEST(CharsetTables, Ucs2CodeHasNoTable) {
  EXPECT_EQ(C::ByteToUcs2(kUcs2, 0x41), u' ');
  EXPECT_EQ(C::ByteToUcs2(kUcs2, 0xC0), u' ');
  EXPECT_EQ(C::Ucs2ToByte(kUcs2, u'A'), 0x20);
  for (CharsetCode code : {0, 1, 4, 7, 9}) EXPECT_EQ(C::Ucs2ToByte(code, 0), 0);
  EXPECT_EQ(C::Ucs2ToByte(kWindows1251, u' '), 0x20);  // not 0x98
}

struct ConvertCase {
  CharsetCode from;
  std::string text;
  CharsetCode to;
  std::string expected;
};

TEST(CharsetConvertBytes, Cases) {
  const ConvertCase cases[] = {
      {kKoi8R, "\xE1\xB3", kWindows1251, "\xC0\xA8"},           // А, Ё
      {kWindows1251, "a\x98z\xC0", kWindows1251, "a z\xC0"},    // 0x98 becomes a space
      {kWindows1251, "\x88\xB9", kIso88595, " \xF0"},             // no euro sign in ISO-8859-5
      {kWindows1251, "\xB9", kCp866, "\xFC"},
      {kWindows1251, "", kKoi8R, ""},
      {kWindows1251, std::string("a\0b", 3), kKoi8R, std::string("a\0b", 3)},
      {kUcs2, "ab", kWindows1251, "  "},
      {42, "\x98", kWindows1251, " "},                           // unknown code is windows-1251
  };
  for (const ConvertCase& c : cases) {
    std::string out = "junk";
    EXPECT_TRUE(C::ConvertBytes(c.from, c.text, c.to, out));
    EXPECT_EQ(out, c.expected) << c.from << "->" << c.to << " " << c.text;
  }
}

TEST(CharsetConvertBytes, RefusesUtf7AndLeavesOutputAlone) {
  std::string out = "kept";
  EXPECT_FALSE(C::ConvertBytes(kUtf7, "abc", kWindows1251, out));
  EXPECT_FALSE(C::ConvertBytes(kWindows1251, "abc", kUtf7, out));
  EXPECT_EQ(out, "kept");
  std::u16string units = u"kept";
  EXPECT_FALSE(C::ToUcs2("abc", kUtf7, units));
  EXPECT_FALSE(C::FromUcs2(u"abc", kUtf7, out));
  EXPECT_EQ(units, u"kept");
  EXPECT_EQ(out, "kept");
}

// Far beyond the original 1023-byte intermediate: still byte by byte. The
// bytes go through in words, so every length up to two words and one that
// ends off a word boundary, each from an offset that is not aligned.
TEST(CharsetConvertBytes, LongTextEqualsByteByByteMapping) {
  std::mt19937 rng(7);
  std::string text;
  for (int i = 0; i < 5004; ++i) text.push_back(static_cast<char>(rng() & 0xFF));
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 17; ++n) lengths.push_back(n);
  lengths.push_back(5003);
  for (CharsetCode from : {0, 1, 2, 3, 4, 7}) {
    for (CharsetCode to : {0, 1, 2, 3, 4, 7}) {
      for (const std::size_t n : lengths) {
        const std::string_view piece = std::string_view(text).substr(1, n);
        std::string out(3, 'x');
        ASSERT_TRUE(C::ConvertBytes(from, piece, to, out));
        ASSERT_EQ(out.size(), n);
        for (std::size_t i = 0; i < n; ++i) {
          const unsigned char b = static_cast<unsigned char>(piece[i]);
          ASSERT_EQ(static_cast<unsigned char>(out[i]), C::Ucs2ToByte(to, C::ByteToUcs2(from, b)))
              << from << "->" << to << " length " << n << " at " << i;
        }
      }
    }
  }
}

TEST(CharsetConvertBytes, Ucs2RoundTripOfEverySingleByteSet) {
  for (CharsetCode code : {kKoi8R, kIso88595, kCp866, kMacCyrillic}) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::u16string units;
    std::string back;
    ASSERT_EQ(C::BytesToUcs2(code, all, units), 256u);
    ASSERT_EQ(C::Ucs2ToBytes(code, units, back), 256u);
    EXPECT_EQ(back, all) << code;  // these tables hold no value twice
  }
}

}  // namespace
}  // namespace tavrel::charset
