// Outgoing text conversion into each charset, at message-body lengths.
#include <gtest/gtest.h>

#include <string>

#include "charset/body.h"
#include "charset/codecs.h"
#include "charset/outgoing.h"

namespace tavrel::charset {
namespace {

TEST(ConvertOutgoingText, Codes) {
  const std::string privet = "\xCF\xF0\xE8\xE2\xE5\xF2";
  EXPECT_EQ(ConvertOutgoingText(privet, kWindows1251), privet);
  EXPECT_EQ(ConvertOutgoingText(privet, kKoi8R), "\xF0\xD2\xC9\xD7\xC5\xD4");
  EXPECT_EQ(ConvertOutgoingText(privet, 99), privet);
  EXPECT_EQ(ConvertOutgoingText("a\x98", kWindows1251), "a ");
  EXPECT_EQ(ConvertOutgoingText(privet, kUtf7), "+BB8EQAQ4BDIENQRC-");
  EXPECT_EQ(ConvertOutgoingText("Ab", kUcs2), std::string("\0A\0b", 4));
  EXPECT_EQ(ConvertOutgoingText("", kUcs2), "");
}

TEST(ConvertOutgoingText, Lengths) {
  std::string cyrillic;
  for (int c = 0xC0; c <= 0xFF; ++c) cyrillic.push_back(static_cast<char>(c));
  EXPECT_EQ(ConvertOutgoingText(cyrillic, kUtf8).size(), 2 * cyrillic.size());
  EXPECT_EQ(ConvertOutgoingText(cyrillic, kUcs2).size(), 2 * cyrillic.size());
  // A whole message body, far past any small buffer.
  std::string body;
  for (int i = 0; i < 20000; ++i) body.push_back(static_cast<char>(0xC0 + i % 64));
  const std::string koi = ConvertOutgoingText(body, kKoi8R);
  ASSERT_EQ(koi.size(), body.size());
  std::string back;
  ASSERT_TRUE(CharsetConverter::ConvertBytes(kKoi8R, koi, kWindows1251, back));
  EXPECT_EQ(back, body);
}

// A UCS-2 body holds bare CR and LF bytes; quoted-printable must carry them.
TEST(ConvertOutgoingText, Ucs2BodySurvivesQuotedPrintable) {
  const std::string text = "\xCA\r\n\n";  // К, CR LF, a bare LF
  const std::string units = ConvertOutgoingText(text, kUcs2);
  const std::string wire = EncodeQuotedPrintable(units);
  EXPECT_EQ(wire.find('\n'), std::string::npos);
  EXPECT_EQ(DecodeQuotedPrintable(wire), units);
}

}  // namespace
}  // namespace tavrel::charset
