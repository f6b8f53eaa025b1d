// Quoted-printable: byte-counted soft breaks, lone CR/LF, the streaming decoder, round trips.
#include <gtest/gtest.h>

#include <random>

#include "charset/codecs.h"
#include "charset/decoders.h"
#include "charset/test_helpers.h"

namespace tavrel::charset {
namespace {

TEST(QuotedPrintableEncode, Cases) {
  const std::string letters76(76, 'a');
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {std::string(75, 'a'), std::string(75, 'a')},
      {letters76, letters76 + "=\r\n"},
      // After a CR LF the LF already counts, so 75 letters fill the line.
      {"x\r\n" + std::string(75, 'b'), "x\r\n" + std::string(75, 'b') + "=\r\n"},
      {"x\r\n" + std::string(74, 'b'), "x\r\n" + std::string(74, 'b')},
      {"\t=\xC0", "=09=3D=C0"},
      {"end \r\n", "end \r\n"},                 // trailing space not escaped
      {"no line end", "no line end"},
      // Lone CR and LF would be rewritten in transport.
      {"a\rb\nc\n\r", "a=0Db=0Ac=0A=0D"},
      {std::string("\x04\x10\0 ", 4), "=04=10=00 "},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(EncodeQuotedPrintable(in), out) << in;
}

TEST(QuotedPrintableEncode, BreakCountsInputBytesNotOutput) {
  const std::string out = EncodeQuotedPrintable(std::string(76, '\xC0'));
  ASSERT_EQ(out.size(), 228u + 3u);
  EXPECT_EQ(out.substr(228), "=\r\n");
}

struct DecodeCase {
  std::string in;
  std::string out;
};

TEST(QuotedPrintableDecode, WholeAndByteByByte) {
  const DecodeCase cases[] = {
      {"=C0=e1", "\xC0\xE1"},
      {"abc=\r\ndef", "abcdef"},     // soft break joins lines
      {"line\r\n", "line\r\n"},
      {"trail  \r\n", "trail  \r\n"},
      {"", ""},
      {"=C0=C1=C2 =D0=\r\n=E0", "\xC0\xC1\xC2 \xD0\xE0"},
      {"ab=\r\n", "ab"},
      // An "=" that starts no escape stays, and what follows is read again.
      {"a=G1", "a=G1"},
      {"https://x.test/?ie=UTF8&psc=1\r\n", "https://x.test/?ie=UTF8&psc=1\r\n"},
      {"x=", "x="},
      {"x=4", "x=4"},
      {"ab=\r", "ab=\r"},
      {"==41", "=A"},
      {"===41", "==A"},
      {"=4=41", "=4A"},
      {"=G=41x", "=GAx"},
      {"=\rX", "=\rX"},
      {"=\r=\r\nz", "=\rz"},
      {"=\n=41", "=\nA"},
      {"a=\r\r\n", "a=\r\r\n"},
      // Transport padding between the "=" and its CR LF is still a soft break.
      {"soft= \t \r\nbreak", "softbreak"},
      {"not= soft\r\n", "not= soft\r\n"},
      {"= 41", "= 41"},
      {"=" + std::string(80, ' ') + "\r\nx", "x"},
      {"=" + std::string(81, ' ') + "\r\nx", "=" + std::string(81, ' ') + "\r\nx"},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(DecodeQuotedPrintable(c.in), c.out) << c.in;
    auto [whole, bytewise] =
        test::FeedBothWays<QuotedPrintableDecoder, std::string>({}, {}, c.in);
    EXPECT_EQ(whole, c.out) << c.in;
    EXPECT_EQ(bytewise, c.out) << c.in;
  }
}

// The decoding rules in their plainest form, over a whole text.
std::string ReferenceQpDecode(std::string_view s) {
  auto hex = [](char c) {
    const char* digits = "0123456789ABCDEF0123456789abcdef";
    for (int k = 0; k < 32; ++k)
      if (digits[k] == c) return k % 16;
    return -1;
  };
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '=') {
      out.push_back(s[i++]);
      continue;
    }
    if (i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 3;
      continue;
    }
    std::size_t j = i + 1;
    while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
    if (j - i - 1 <= 80 && j + 1 < s.size() && s[j] == '\r' && s[j + 1] == '\n') {
      i = j + 2;
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

TEST(QuotedPrintableDecode, RandomTextEqualsReferenceInAnyPieces) {
  std::mt19937 rng(8);
  const char alphabet[] = "==== \t\r\n\r\nAaFf09GgZ\xC0";
  for (int i = 0; i < 2000; ++i) {
    std::string text(rng() % 60, ' ');
    for (char& c : text) c = alphabet[rng() % (sizeof alphabet - 1)];
    const std::string expected = ReferenceQpDecode(text);
    ASSERT_EQ(DecodeQuotedPrintable(text), expected) << text;
    QuotedPrintableDecoder d;
    std::string pieces;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t len = 1 + rng() % 6;
      d.Feed(std::string_view(text).substr(at, len), pieces);
      at += len;
    }
    d.Finish(pieces);
    ASSERT_EQ(pieces, expected) << text;
  }
}

TEST(QuotedPrintable, RoundTripRandomBytes) {
  std::mt19937 rng(2);
  for (int i = 0; i < 300; ++i) {
    const std::string data = test::RandomBytes(rng, 400);
    const std::string encoded = EncodeQuotedPrintable(data);
    for (unsigned char c : encoded) ASSERT_TRUE(c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7F));
    ASSERT_EQ(DecodeQuotedPrintable(encoded), data);
    auto [whole, bytewise] =
        test::FeedBothWays<QuotedPrintableDecoder, std::string>({}, {}, encoded);
    ASSERT_EQ(bytewise, data);
  }
}

}  // namespace
}  // namespace tavrel::charset
