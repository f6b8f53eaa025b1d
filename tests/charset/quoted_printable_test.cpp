// Quoted-printable: line lengths, blanks before line ends, lone CR/LF, the streaming decoder, round trips.
#include <gtest/gtest.h>

#include <random>

#include "charset/codecs.h"
#include "charset/decoders.h"
#include "charset/test_helpers.h"

namespace tavrel::charset {
namespace {

TEST(QuotedPrintableEncode, Cases) {
  const std::string a75(75, 'a');
  const std::string utf8Pe = "\xD0\x9F";  // U+041F
  std::string pe13, pe12Escaped;
  for (int i = 0; i < 13; ++i) pe13 += utf8Pe;
  for (int i = 0; i < 12; ++i) pe12Escaped += "=D0=9F";
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      // The last character of a line may take the 76th column; any other
      // leaves it for the "=" of a soft break.
      {a75, a75},
      {a75 + "a", a75 + "a"},
      {a75 + "aa", a75 + "=\r\na" + "a"},
      {"x\r\n" + a75 + "a", "x\r\n" + a75 + "a"},
      {"\t=\xC0", "=09=3D=C0"},
      // Escapes count three: 25 fill a line, the 26th goes whole to the next.
      {std::string(26, '\xC0'), [] {
         std::string s;
         for (int i = 0; i < 25; ++i) s += "=C0";
         return s + "=\r\n=C0";
       }()},
      // A UTF-8 character is not cut by a soft break.
      {pe13, pe12Escaped + "=\r\n=D0=9F"},
      // Blanks before a line end, hard or soft, never stay bare.
      {"end \r\n", "end=20\r\n"},
      {"end\t", "end=09"},
      {"a  b", "a  b"},
      {std::string(74, 'a') + " bb", std::string(74, 'a') + "=\r\n bb"},
      {"no line end", "no line end"},
      // Lone CR and LF would be rewritten in transport.
      {"a\rb\nc\n\r", "a=0Db=0Ac=0A=0D"},
      {std::string("\x04\x10\0 ", 4), "=04=10=00=20"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(EncodeQuotedPrintable(in), out) << in;
}

TEST(QuotedPrintableEncode, EndingWithASoftBreak) {
  const std::pair<std::string, std::string> cases[] = {
      {"ab", "ab="},
      {"a ", "a=20="},
      {std::string(76, 'a'), std::string(75, 'a') + "=\r\na="},
      {"x\r\n", "x\r\n="},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(EncodeQuotedPrintable(in, true), out) << in;
}

// Every encoded line within 76 characters, no blank before any line end,
// and the bytes back exactly, for text of every kind of byte.
TEST(QuotedPrintableEncode, LinesKeepTheRulesForAnyInput) {
  std::mt19937 rng(5);
  const std::string alphabet = std::string("ab \t=\r\n\xD0\x9F\xC0.", 12);
  for (int round = 0; round < 2000; ++round) {
    std::string data;
    const std::size_t size = rng() % 300;
    for (std::size_t i = 0; i < size; ++i) data += alphabet[rng() % alphabet.size()];
    for (const bool softEnd : {false, true}) {
      const std::string encoded = EncodeQuotedPrintable(data, softEnd);
      std::size_t start = 0;
      for (;;) {
        const std::size_t end = encoded.find("\r\n", start);
        std::string line = encoded.substr(start, end == std::string::npos ? std::string::npos : end - start);
        ASSERT_LE(line.size(), 76u) << encoded;
        if (!line.empty() && line.back() == '=') line.pop_back();
        if (!line.empty()) {
          ASSERT_TRUE(line.back() != ' ' && line.back() != '\t') << encoded;
        }
        if (end == std::string::npos) break;
        start = end + 2;
      }
      // A final "=" is a soft break with the line end the wire puts after it.
      ASSERT_EQ(DecodeQuotedPrintable(softEnd && !encoded.empty() ? encoded + "\r\n" : encoded), data);
    }
  }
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
