// UTF-8 and UTF-7: fixed cases, malformed input, streaming cuts, round trips over the BMP.
#include <gtest/gtest.h>

#include <random>

#include "charset/codecs.h"
#include "charset/decoders.h"
#include "charset/test_helpers.h"

namespace tavrel::charset {
namespace {

using test::Bytes;
constexpr char16_t R = 0xFFFD;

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
  EXPECT_EQ(EncodeUtf8(std::u16string(u"ab\0cd", 5)), "ab");  // a zero unit ends it
}

struct Utf8Case {
  std::string in;
  std::u16string out;
};

TEST(Utf8Decode, WholeAndByteByByte) {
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
    const std::size_t cut = bytes.empty() ? 0 : rng() % bytes.size();
    Utf8Decoder d;
    std::u16string pieces;
    d.Feed(std::string_view(bytes).substr(0, cut), pieces);
    d.Feed(std::string_view(bytes).substr(cut), pieces);
    d.Finish(pieces);
    ASSERT_EQ(pieces, whole);
  }
}

TEST(Utf7Encode, Cases) {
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
    for (unsigned char c : text) ASSERT_LT(c, 0x80);
    std::u16string back;
    ASSERT_TRUE(DecodeUtf7(text, back));
    ASSERT_EQ(back, units);
  }
}

}  // namespace
}  // namespace tavrel::charset
