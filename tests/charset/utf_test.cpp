// UTF-8 and UTF-7: fixed cases, malformed input, streaming cuts, round trips over the BMP.
#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include "charset/charset.h"
#include "charset/codecs.h"
#include "charset/decoders.h"
#include "charset/test_helpers.h"

namespace tavrel::charset {
namespace {

using test::Bytes;
// U+FFFD, the replacement character. The expected values use it both for a byte that fits no valid
// sequence and for a valid four-byte character, whose code point does not fit one char16_t.
constexpr char16_t R = 0xFFFD;

// Units start at 1 because EncodeUtf8 stops at a zero unit and the round trip would lose the rest.
// Surrogates are not left out: D800 alone goes through as the three bytes ED A0 80. At least a
// third of the units are ASCII, so short and long forms mix, and the length may be 0.
std::u16string RandomBmp(std::mt19937& rng, std::size_t maxLength) {
  std::uniform_int_distribution<std::size_t> length(0, maxLength);
  std::uniform_int_distribution<int> unit(1, 0xFFFF);
  std::uniform_int_distribution<int> small(1, 0x7F);
  std::u16string s(length(rng), u'x');
  for (char16_t& c : s) c = static_cast<char16_t>(rng() % 3 == 0 ? small(rng) : unit(rng));
  return s;
}

TEST(Utf8Encode, Cases) {
  EXPECT_EQ(EncodeUtf8(u"A"), "A");
  EXPECT_EQ(EncodeUtf8(u"\u00AB"), "\xC2\xAB");
  EXPECT_EQ(EncodeUtf8(u"\u0410"), "\xD0\x90");
  EXPECT_EQ(EncodeUtf8(u"\u2116"), "\xE2\x84\x96");
  // The explicit length 5 keeps the zero and "cd" in the input; built from the bare literal, the
  // string would already end at "ab" and the case would prove nothing.
  EXPECT_EQ(EncodeUtf8(std::u16string(u"ab\0cd", 5)), "ab");  // a zero unit ends it
}

struct Utf8Case {
  std::string in;
  std::u16string out;
};

TEST(Utf8Decode, WholeAndByteByByte) {
  // One rule gives the number of replacements: a byte that starts no valid sequence yields one
  // U+FFFD, and decoding resumes at the very next byte. So E2 84 "a" gives two replacements and
  // the "a", while the complete F0 9F 98 80 is consumed whole and gives one.
  const Utf8Case cases[] = {
      {"\xD0\x9F", u"\u041F"},
      {"\xE2\x84\x96", u"\u2116"},
      {"\xE2\x81\x89", u"\u2049"},
      {"a", u"a"},
      // Four-byte characters are one character, and the next byte survives.
      {"\xF0\x9F\x98\x80" "a", {R, u'a'}},
      // A bad lead or continuation never swallows the ASCII byte after it.
      {"\xD0" "a", {R, u'a'}},
      {"\xE2\x84" "a", {R, R, u'a'}},
      {"\x80" "a", {R, u'a'}},
      {"\xC0\x80", {R, R}},                // overlong
      {"\xE0\x80\x80", {R, R, R}},         // overlong
      {"\xF5\x80", {R, R}},
      {"\xFF", {R}},
      // Cut short by the end: nothing read beyond it.
      {"x\xE2\x84", {u'x', R, R}},
      {"\xF0\x9F\x98", {R, R, R}},
      // ASCII runs that end just before, at and after an eight-byte word.
      {"abcdefg\xD0\x9F", u"abcdefg\u041F"},
      {"abcdefgh\xD0\x9F", u"abcdefgh\u041F"},
      {"abcdefghi\xD0\x9F", u"abcdefghi\u041F"},
      {"abcdefghijklmno\x80", u"abcdefghijklmno\uFFFD"},
      {"abcdefghijklmnop\xE2\x84\x96q", u"abcdefghijklmnop\u2116q"},
      {"abcdefghijklmnopq\xD0", u"abcdefghijklmnopq\uFFFD"},
      // A high byte inside the second word of a run.
      {"abcdefghij\xD1\x8Fklmnopqrstu", u"abcdefghij\u044Fklmnopqrstu"},
      // Two-byte leads at their edges, with good and bad second bytes.
      {"\xC2\x80\xDF\xBF", u"\u0080\u07FF"},
      {"\xC1\xBF", {R, R}},
      {"\xD0\xC0\x80", {R, R, R}},
      {"\xD0\x9F\xD0", {u'\u041F', R}},
  };
  for (const Utf8Case& c : cases) {
    EXPECT_EQ(DecodeUtf8(c.in), c.out) << c.in;
    auto [whole, bytewise] = test::FeedBothWays<Utf8Decoder, std::u16string>({}, {}, c.in);
    EXPECT_EQ(whole, c.out) << c.in;
    EXPECT_EQ(bytewise, c.out) << c.in;
  }
}

TEST(Utf8, RoundTripRandomBmp) {
  std::mt19937 rng(3);
  for (int i = 0; i < 300; ++i) {
    const std::u16string units = RandomBmp(rng, 200);
    const std::string bytes = EncodeUtf8(units);
    ASSERT_EQ(DecodeUtf8(bytes), units);
    auto [whole, bytewise] = test::FeedBothWays<Utf8Decoder, std::u16string>({}, {}, bytes);
    ASSERT_EQ(bytewise, units);
  }
}

TEST(Utf8Decode, RandomBytesCutAnywhereGiveTheSameUnits) {
  std::mt19937 rng(4);
  for (int i = 0; i < 300; ++i) {
    const std::string bytes = test::RandomBytes(rng, 60);
    const std::u16string whole = DecodeUtf8(bytes);
    // The check for empty keeps the modulo from dividing by zero. Otherwise the cut falls between
    // 0 and size - 1, so the first piece may be empty and a sequence may be split between the two.
    const std::size_t cut = bytes.empty() ? 0 : rng() % bytes.size();
    Utf8Decoder d;
    std::u16string pieces;
    d.Feed(std::string_view(bytes).substr(0, cut), pieces);
    d.Feed(std::string_view(bytes).substr(cut), pieces);
    d.Finish(pieces);
    ASSERT_EQ(pieces, whole);
  }
}

// The decoder as it was before any fast path: byte by byte, every lead
// through the general checks. Kept to compare against.
std::u16string ReferenceUtf8(std::string_view text) {
  std::u16string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    int length = 0;
    // Bounds for the second byte; later ones need just the form 10xxxxxx. E0 and F0 raise the
    // lower bound to refuse overlong forms, and F4 lowers the upper one to stop at U+10FFFF. ED is
    // not narrowed, so surrogates decode as three-byte units.
    unsigned char low = 0x80, high = 0xBF;
    // Leads 80 to C1 and F5 to FF match no branch and leave length at 0, which makes them invalid.
    if (b < 0x80) length = 1;
    else if (b >= 0xC2 && b < 0xE0) length = 2;
    else if (b == 0xE0) length = 3, low = 0xA0;
    else if (b > 0xE0 && b < 0xF0) length = 3;
    else if (b == 0xF0) length = 4, low = 0x90;
    else if (b > 0xF0 && b < 0xF4) length = 4;
    else if (b == 0xF4) length = 4, high = 0x8F;
    // The length is compared with the end first, so the loop below cannot read past the text.
    bool valid = length > 0 && i + length <= n;
    for (int k = 1; valid && k < length; ++k) {
      const unsigned char c = p[i + k];
      valid = k == 1 ? c >= low && c <= high : (c & 0xC0) == 0x80;
    }
    // One byte is dropped, not the claimed length, so the bytes after a bad lead are tried again:
    // D0 "a" gives U+FFFD and then "a".
    if (!valid) {
      out.push_back(R);
      ++i;
      continue;
    }
    if (length == 1) out.push_back(b);
    // For D0 9F, in hexadecimal: 10 shifted left by six bits is 400, the low six bits of 9F are
    // 1F, and together they make 41F.
    if (length == 2) out.push_back(static_cast<char16_t>(((b & 0x1F) << 6) | (p[i + 1] & 0x3F)));
    if (length == 3)
      out.push_back(static_cast<char16_t>(((b & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) |
                                          (p[i + 2] & 0x3F)));
    if (length == 4) out.push_back(R);
    i += length;
  }
  return out;
}

// First matching byte of the windows-1251 table, by plain search.
std::string ReferenceCp1251(std::u16string_view units) {
  const CharsetTable& table = *CharsetConverter::TableFor(kWindows1251);
  std::string out;
  for (char16_t v : units) {
    // A unit the table lacks becomes a space. Zero maps to itself and skips the search, so it can
    // never turn into a space or match a table entry.
    int byte = v == 0 ? 0 : 0x20;
    for (int b = 1; b < 256 && v != 0; ++b) {
      if (table[b] == v) {
        byte = b;
        break;
      }
    }
    out.push_back(static_cast<char>(byte));
  }
  return out;
}

// Text that exercises every path: ASCII runs of any length, Cyrillic,
// three- and four-byte characters, stray and truncated sequences.
std::string RandomUtf8Mix(std::mt19937& rng, std::size_t pieces) {
  // Some entries are cut short or out of range on purpose: F4 90 80 80 lies past U+10FFFF and
  // gives four replacements. Neighbours may also join, as E2 84 followed by BF makes a valid
  // U+213F, so the expected text has to come from decoding the finished string, not from adding up
  // the pieces.
  static const char* const kBits[] = {
      "\xD0\x9F", "\xD1\x8F", "\xD0\x81", "\xC2\xAB", "\xC3\x80", "\xE2\x84\x96",
      "\xE2\x80\xA6", "\xE4\xB8\x80", "\xED\xA0\x80", "\xF0\x9F\x98\x80", "\x80",
      "\xBF", "\xC0", "\xD0", "\xE2\x84", "\xF0\x9F", "\xF4\x90\x80\x80", "\xFF", "\r\n"};
  std::string s;
  for (std::size_t k = 0; k < pieces; ++k) {
    if (rng() % 2 == 0) {
      s.append(rng() % 20, static_cast<char>('a' + rng() % 26));
    } else if (rng() % 8 == 0) {
      s.push_back(static_cast<char>(rng() % 256));
    } else {
      s += kBits[rng() % std::size(kBits)];
    }
  }
  return s;
}

TEST(Utf8Decode, RandomMixEqualsReferenceInAnyPieces) {
  std::mt19937 rng(6);
  for (int i = 0; i < 500; ++i) {
    const std::string bytes = RandomUtf8Mix(rng, rng() % 40);
    const std::u16string expected = ReferenceUtf8(bytes);
    ASSERT_EQ(DecodeUtf8(bytes), expected) << i;
    Utf8Decoder d;
    std::u16string pieces;
    for (std::size_t at = 0; at < bytes.size();) {
      // Pieces of 1 to 12 bytes cut inside sequences as well as between them, and are both shorter
      // and longer than an eight-byte word. substr clamps the last piece; at may then pass the
      // size, which ends the loop.
      const std::size_t len = 1 + rng() % 12;
      d.Feed(std::string_view(bytes).substr(at, len), pieces);
      at += len;
    }
    d.Finish(pieces);
    ASSERT_EQ(pieces, expected) << i;
  }
}

struct Cp1251Case {
  std::string in;
  std::string out;
};

TEST(Utf8ToCp1251, WholeAndByteByByte) {
  const Cp1251Case cases[] = {
      {"\xD0\x9F\xD1\x80\xD0\xB8", "\xCF\xF0\xE8"},
      {"\xD0\x81\xD1\x91", "\xA8\xB8"},                   // Ё ё
      {"\xE2\x84\x96 \xE2\x80\x94", "\xB9 \x97"},          // three-byte forms in the table
      {"\xC2\xA0\xC2\xBB", "\xA0\xBB"},
      // Missing from windows-1251: one space per character.
      {"\xC3\x80\xE4\xB8\x80", "  "},
      {"\xF0\x9F\x98\x80!", " !"},
      // Bad bytes: one space each; the ASCII byte after survives.
      {"\xD0" "a\x80\xFF", " a  "},
      {"\xE2\x84", "  "},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"abcdefgh\xD0\x9Fijklmnopq\xD0", "abcdefgh\xCFijklmnopq "},
      {"", ""},
  };
  for (const Cp1251Case& c : cases) {
    auto [whole, bytewise] =
        test::FeedBothWays<TextDecoder, std::string>(TextDecoder(kUtf8), TextDecoder(kUtf8), c.in);
    EXPECT_EQ(whole, c.out) << c.in;
    EXPECT_EQ(bytewise, c.out) << c.in;
    // Ties the two reference functions to the hand-written values, since the random test below has
    // nothing else to compare with.
    EXPECT_EQ(ReferenceCp1251(ReferenceUtf8(c.in)), c.out) << c.in;
  }
}

TEST(Utf8ToCp1251, RandomMixEqualsTwoPassReferenceInAnyPieces) {
  std::mt19937 rng(7);
  for (int i = 0; i < 500; ++i) {
    const std::string bytes = RandomUtf8Mix(rng, rng() % 40);
    const std::string expected = ReferenceCp1251(ReferenceUtf8(bytes));
    TextDecoder d(kUtf8);
    std::string pieces;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t len = 1 + rng() % 12;
      d.Feed(std::string_view(bytes).substr(at, len), pieces);
      at += len;
    }
    d.Finish(pieces);
    ASSERT_EQ(pieces, expected) << i;
    TextDecoder once(kUtf8);
    std::string whole;
    once.Feed(bytes, whole);
    once.Finish(whole);
    ASSERT_EQ(whole, expected) << i;
  }
}

TEST(Utf7Encode, Cases) {
  // A run holds the big-endian bytes of its units in base64 without padding: 0414 0430 are the
  // bytes 04 14 04 30, which give BBQEMA. Space and "+" are put in runs too: 0020 gives ACA.
  const std::pair<std::u16string, std::string> cases[] = {
      {u"\u0414\u0430", "+BBQEMA-"},
      {u"a b", "a+ACA-b"},
      {u"+", "+ACs-"},
      {u"\u041F", "+BB8-"},
      {u"Hello,world?\r\n", "Hello,world?\r\n"},
      {u"Hi, you", "Hi,+ACA-you"},
      {u"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(EncodeUtf7(in), out) << out;
}

struct Utf7Case {
  std::string in;
  std::u16string out;
  // False when the input ends inside a run. "+BB8" still gives its letter but is not closed, while
  // in "+BB8!-" the "!" has already ended the run, so the result is true and the "-" is plain
  // text.
  bool closed;
};

TEST(Utf7Decode, WholeAndByteByByte) {
  const Utf7Case cases[] = {
      {"+BB8EQAQ4BDIENQRC-", u"\u041F\u0440\u0438\u0432\u0435\u0442", true},
      {"a+BB8-b", u"a\u041Fb", true},
      {"+-", u"+", true},
      {"1 +- 1", u"1 + 1", true},
      // A run ends at the first byte outside the alphabet, without "-".
      {"+BB8EQAQ4BDIENQRC, !", u"\u041F\u0440\u0438\u0432\u0435\u0442, !", true},
      {"+BB8!-", u"\u041F!-", true},
      {"+BB8", u"\u041F", false},
      {"+", u"", false},
      {"plain", u"plain", true},
  };
  for (const Utf7Case& c : cases) {
    std::u16string units;
    EXPECT_EQ(DecodeUtf7(c.in, units), c.closed) << c.in;
    EXPECT_EQ(units, c.out) << c.in;
    Utf7Decoder d;
    std::u16string bytewise;
    for (char ch : c.in) d.Feed(std::string_view(&ch, 1), bytewise);
    EXPECT_EQ(d.Finish(bytewise), c.closed) << c.in;
    EXPECT_EQ(bytewise, c.out) << c.in;
  }
}

TEST(Utf7, RoundTripRandomBmp) {
  std::mt19937 rng(5);
  for (int i = 0; i < 300; ++i) {
    const std::u16string units = RandomBmp(rng, 100);
    const std::string text = EncodeUtf7(units);
    // The loop variable is unsigned because a plain char with the high bit set may be negative and
    // would pass the check.
    for (unsigned char c : text) ASSERT_LT(c, 0x80);
    std::u16string back;
    ASSERT_TRUE(DecodeUtf7(text, back));
    ASSERT_EQ(back, units);
  }
}

}  // namespace
}  // namespace tavrel::charset
