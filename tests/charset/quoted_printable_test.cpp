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
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(DecodeQuotedPrintable(c.in), c.out) << c.in;
    auto [whole, bytewise] =
        test::FeedBothWays<QuotedPrintableDecoder, std::string>({}, {}, c.in);
    EXPECT_EQ(whole, c.out) << c.in;
    EXPECT_EQ(bytewise, c.out) << c.in;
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
