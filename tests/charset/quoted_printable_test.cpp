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
      {"a=G1", "aG1"},               // not an escape: the "=" alone goes
      {"line\r\n", "line\r\n"},
      {"trail  \r\n", "trail  \r\n"},
      {"x=", "x"},
      {"x=4", "x4"},
      {"==41", "A"},  // the second "=" starts the escape
      {"=\rX", "\rX"},
      {"", ""},
      // Escapes side by side, and an "=" one or two bytes before the end.
      {"=C0=C1=C2 =D0=\r\n=E0", "\xC0\xC1\xC2 \xD0\xE0"},
      {"ab=4", "ab4"},
      {"ab=\r", "ab\r"},
      {"ab=\r\n", "ab"},
      {"=4=41", "4A"},               // the bad escape's second byte starts one
      {"=G=41x", "G" "Ax"},
      {"===41", "A"},
      {"=\r=\r\nz", "\rz"},
      {"=\n=41", "\nA"},            // an "=" before a bare LF is dropped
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
    if (s[i] != '=' || i + 2 >= s.size()) {
      if (s[i] != '=') out.push_back(s[i]);
      ++i;
    } else if (s[i + 1] == '\r' && s[i + 2] == '\n') {
      i += 3;
    } else if (hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 3;
    } else {
      ++i;
    }
  }
  return out;
}

TEST(QuotedPrintableDecode, RandomTextEqualsReferenceInAnyPieces) {
  std::mt19937 rng(8);
  const char alphabet[] = "==== \r\n\r\nAaFf09GgZ\xC0";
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
