// Base64: encoding, 57-byte lines, the lenient streaming decoder, round trips.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "charset/codecs.h"
#include "charset/decoders.h"
#include "charset/test_helpers.h"

namespace tavrel::charset {
namespace {

TEST(Base64Encode, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"A", "QQ=="}, {"AB", "QUI="}, {"ABC", "QUJD"}, {"Hello", "SGVsbG8="},
      {"\xFF\xFE\xFD", "//79"}};
  for (auto [in, out] : cases) EXPECT_EQ(EncodeBase64(in), out) << in;
}

TEST(Base64Encode, LinesOf57BytePieces) {
  EXPECT_EQ(EncodeBase64Lines(""), "");
  const std::string one = EncodeBase64Lines(std::string(57, 'x'));
  EXPECT_EQ(one.size(), 78u);
  EXPECT_EQ(one.substr(76), "\r\n");
  const std::string two = EncodeBase64Lines(std::string(58, 'x'));
  EXPECT_EQ(two.substr(0, 78), one);
  EXPECT_EQ(two.substr(78), "eA==\r\n");
  // Piece by piece, as an attachment is streamed, gives the same text.
  std::string data(57 * 3 + 5, 'q');
  std::string streamed;
  for (std::size_t i = 0; i < data.size(); i += 57) streamed += EncodeBase64Lines(data.substr(i, 57));
  EXPECT_EQ(streamed, EncodeBase64Lines(data));
}

// One character per six bits, as the encoder did before it looked up pairs.
std::string ReferenceBase64(std::string_view bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t v = 0;
    const std::size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
    for (std::size_t k = 0; k < 3; ++k)
      v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
    for (std::size_t k = 0; k < 4; ++k)
      out.push_back(k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=');
  }
  return out;
}

TEST(Base64Encode, EveryTwelveBitHalfEqualsReference) {
  for (int v = 0; v < 4096; ++v) {
    // The same twelve bits in the first and in the second half of a group.
    const std::string group = test::Bytes({v >> 4, ((v & 15) << 4) | (v >> 8), v & 0xFF});
    ASSERT_EQ(EncodeBase64(group), ReferenceBase64(group)) << v;
  }
}

TEST(Base64Encode, EveryLengthEqualsReferenceWholeAndInLines) {
  std::mt19937 rng(9);
  for (std::size_t length = 0; length <= 57 * 4 + 2; ++length) {
    std::string data(length, '\0');
    for (char& c : data) c = static_cast<char>(rng() % 256);
    ASSERT_EQ(EncodeBase64(data), ReferenceBase64(data)) << length;
    std::string lines;
    for (std::size_t i = 0; i < length; i += 57) lines += ReferenceBase64(data.substr(i, 57)) + "\r\n";
    ASSERT_EQ(EncodeBase64Lines(data), lines) << length;
  }
}

struct DecodeCase {
  const char* in;
  std::string out;
};

TEST(Base64Decode, WholeAndByteByByte) {
  const DecodeCase cases[] = {
      {"QUJD", "ABC"},
      {"QUI=", "AB"},
      {"QQ==", "A"},
      {"QU\r\nJD", "ABC"},          // a group across a line end
      {"Q U\tJ D", "ABC"},          // stray white space skipped
      {"QU*JD", "ABC"},             // junk skipped, not the whole text dropped
      // The padding ends the data: an epilogue behind it adds nothing.
      {"QQ==QUJD", "A"},
      {"QUI=\r\n--b-->\r\n\r\nThis is the epilogue.\r\n", "AB"},
      {"QU*I\r\n =\r\nQUJD", "AB"},      // junk before the padding still skipped
      {"QUJD=QUJD", "ABC"},
      {"Q=QUJD", ""},
      {"QUJ", "AB"},                // unpadded tail
      {"Q", ""},
      {"\xC0\xFFQUJD", "ABC"},      // high bytes are not in the alphabet
      {"", ""},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(DecodeBase64(c.in), c.out) << c.in;
    auto [whole, bytewise] = test::FeedBothWays<Base64Decoder, std::string>({}, {}, c.in);
    EXPECT_EQ(whole, c.out) << c.in;
    EXPECT_EQ(bytewise, c.out) << c.in;
  }
}

TEST(Base64Decode, PaddedBodyIgnoresWhatFollowsInAnyPieces) {
  std::mt19937 rng(5);
  for (int i = 0; i < 200; ++i) {
    std::string data = test::RandomBytes(rng, 200);
    if (data.size() % 3 == 0) data.push_back('x');  // so the body has padding
    const std::string body = EncodeBase64Lines(data) + "--b-->\r\nQUJD\r\n" + test::RandomBytes(rng, 40);
    auto [whole, bytewise] = test::FeedBothWays<Base64Decoder, std::string>({}, {}, body);
    ASSERT_EQ(whole, data);
    ASSERT_EQ(bytewise, data);
  }
}

TEST(Base64, RoundTripRandomBytes) {
  std::mt19937 rng(1);
  for (int i = 0; i < 300; ++i) {
    const std::string data = test::RandomBytes(rng, 300);
    ASSERT_EQ(DecodeBase64(EncodeBase64(data)), data);
    ASSERT_EQ(DecodeBase64(EncodeBase64Lines(data)), data);
    // An encoder that wraps at a length that is not a multiple of four.
    const std::string flat = EncodeBase64(data);
    std::string wrapped;
    for (std::size_t k = 0; k < flat.size(); k += 73) wrapped += flat.substr(k, 73) + "\r\n";
    auto [whole, bytewise] = test::FeedBothWays<Base64Decoder, std::string>({}, {}, wrapped);
    ASSERT_EQ(whole, data);
    ASSERT_EQ(bytewise, data);
  }
}

}  // namespace
}  // namespace tavrel::charset
