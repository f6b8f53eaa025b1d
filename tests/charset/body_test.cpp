// Body transfer decoding line by line and in any pieces, and part text into windows-1251.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "charset/body.h"
#include "charset/codecs.h"
#include "charset/test_helpers.h"

namespace tavrel::charset {
namespace {

TEST(TransferKind, Values) {
  const std::pair<const char*, int> cases[] = {
      {"Base64", 1}, {"quoted-printable", 2}, {"x-uuencode", 3}, {"X-UUE", 3}, {"uuencode", 3},
      {"x-uue", 3},  {"8bit", 0},
      {"7bit", 0},   {"", 0},                 {"base64; quoted-printable", 3}};
  for (auto [value, kind] : cases) EXPECT_EQ(TransferKind(value), kind) << value;
}

// Decodes a body given as the lines a line reader delivers, as the body
// loop does: one DecodeBodyLine per line, then Finish.
std::string DecodeLines(int kind, const std::vector<std::string>& lines) {
  TransferDecoder decoder(kind);
  std::string body, out;
  for (const std::string& line : lines) {
    const int n = DecodeBodyLine(decoder, line, out);
    EXPECT_EQ(n, static_cast<int>(out.size()));
    body += out;
  }
  out.clear();
  decoder.Finish(out);
  return body + out;
}

struct BodyCase {
  int kind;
  std::vector<std::string> lines;
  std::string expected;
};

TEST(DecodeBodyLine, Cases) {
  const BodyCase cases[] = {
      {0, {"as is\r\n", "=C0\r\n"}, "as is\r\n=C0\r\n"},
      {1, {"QUJD\r\n"}, "ABC"},
      {1, {"QUI=\r\n"}, "AB"},
      {1, {"QQ==\r\n"}, "A"},
      // A line with junk keeps its valid characters.
      {1, {"QU*JD\r\n"}, "ABC"},
      // Groups across line ends: an encoder wrapping at 73 characters.
      {1, {"QUJDR\r\n", "EVG\r\n"}, "ABCDEF"},
      {1, {"Q U\tJ D\r\n"}, "ABC"},
      {2, {"abc=\r\n", "def\r\n"}, "abcdef\r\n"},
      {2, {"=C0=e1\r\n"}, "\xC0\xE1\r\n"},
      {2, {"a=G1\r\n"}, "a=G1\r\n"},
      // A careless mailer's unencoded link keeps its "=" signs.
      {2, {"https://shop.test/dp/1?ie=UTF8&psc=1\r\n"}, "https://shop.test/dp/1?ie=UTF8&psc=1\r\n"},
      // A base64 body ends at its padding, whatever the lines after it hold.
      {1, {"QUI=\r\n", "--b-->\r\n", "QUJD\r\n"}, "AB"},
      // An "=" cut from its digits where a long line was split.
      {2, {"xx=C", "0\r\n"}, "xx\xC0\r\n"},
      {3, {"begin 644 a.txt\r\n", "#86)C\r\n", "`\r\n", "end\r\n"}, "abc"},
      {4, {"begin 644 a.txt\r\n", "#86)C\r\n", "end\r\n"}, "abc"},
      {-1, {"raw\r\n"}, "raw\r\n"},
  };
  for (const BodyCase& c : cases) {
    EXPECT_EQ(DecodeLines(c.kind, c.lines), c.expected) << c.kind << " " << c.lines[0];
    std::string joined;
    for (const std::string& line : c.lines) joined += line;
    TransferDecoder whole(c.kind), bytewise(c.kind);
    auto [a, b] = test::FeedBothWays<TransferDecoder, std::string>(whole, bytewise, joined);
    EXPECT_EQ(a, c.expected) << c.kind << " " << joined;
    EXPECT_EQ(b, c.expected) << c.kind << " " << joined;
  }
}

TEST(DecodeBodyLine, UuencodedRandomBytes) {
  // uuencode by hand, 45 bytes a line, with the "`" form of zero.
  std::mt19937 rng(6);
  const std::string data = test::RandomBytes(rng, 500) + "tail";
  auto uu = [](int v) { return static_cast<char>(v == 0 ? '`' : v + 0x20); };
  std::string text = "begin 600 data.bin\r\n";
  for (std::size_t i = 0; i < data.size(); i += 45) {
    const std::string piece = data.substr(i, 45);
    text += uu(static_cast<int>(piece.size()));
    for (std::size_t k = 0; k < piece.size(); k += 3) {
      unsigned char b[3] = {};
      for (std::size_t j = 0; j < 3 && k + j < piece.size(); ++j)
        b[j] = static_cast<unsigned char>(piece[k + j]);
      text += uu(b[0] >> 2);
      text += uu(((b[0] & 3) << 4) | (b[1] >> 4));
      text += uu(((b[1] & 15) << 2) | (b[2] >> 6));
      text += uu(b[2] & 63);
    }
    text += "\r\n";
  }
  text += "`\r\nend\r\n";
  TransferDecoder whole(3), bytewise(3);
  auto [a, b] = test::FeedBothWays<TransferDecoder, std::string>(whole, bytewise, text);
  EXPECT_EQ(a, data);
  EXPECT_EQ(b, data);
}

TEST(DecodeBodyLine, OverlongUuLineIsDropped) {
  TransferDecoder decoder(3);
  std::string out;
  decoder.Feed(std::string(5000, 'M') + "\r\n#86)C\r\n", out);
  decoder.Finish(out);
  EXPECT_EQ(out, "abc");
}

TEST(TextDecoder, EveryCharsetWholeAndByteByByte) {
  const std::pair<CharsetCode, std::string> cases[] = {
      {kKoi8R, "\xF0\xD2\xC9\xD7\xC5\xD4"},
      {kUtf8, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {kUtf7, "+BB8EQAQ4BDIENQRC-"},
      {kUcs2, std::string("\x1F\x04\x40\x04\x38\x04\x32\x04\x35\x04\x42\x04", 12)},
      {kWindows1251, "\xCF\xF0\xE8\xE2\xE5\xF2"},
      {kCp866, "\x8F\xE0\xA8\xA2\xA5\xE2"},
  };
  for (const auto& [code, text] : cases) {
    auto [whole, bytewise] = test::FeedBothWays<TextDecoder, std::string>(
        TextDecoder(code), TextDecoder(code), text);
    EXPECT_EQ(whole, "\xCF\xF0\xE8\xE2\xE5\xF2") << code;
    EXPECT_EQ(bytewise, "\xCF\xF0\xE8\xE2\xE5\xF2") << code;
  }
}

TEST(TextDecoder, CharacterOutsideWindows1251BecomesOneSpace) {
  TextDecoder decoder(kUtf8);
  std::string out;
  decoder.Feed("a\xF0\x9F\x98\x80" "b\xE2\x80\xA6", out);
  decoder.Finish(out);
  EXPECT_EQ(out, "a b\x85");
}

}  // namespace
}  // namespace tavrel::charset
