// Encoded header words, decoding and encoding, with real-world breakage.
#include <gtest/gtest.h>

#include <string>

#include "charset/header_words.h"

namespace tavrel::charset {
namespace {

const std::string kPrivet = "\xCF\xF0\xE8\xE2\xE5\xF2";  // Привет in windows-1251

struct DecodeCase {
  std::string value;
  std::string expected;
  bool complete;
};

TEST(DecodeHeaderWords, Cases) {
  const DecodeCase cases[] = {
      {"plain subject", "plain subject", true},
      {"=?koi8-r?B?8NLJ18XU?=", kPrivet, true},
      {"=?koi8-r?Q?=F0=D2=C9=D7=C5=D4?=", kPrivet, true},
      {"=?KOI8-R?b?8NLJ18XU?=", kPrivet, true},
      {"Re: =?windows-1251?B?z/Do4uXy?= !", "Re: " + kPrivet + " !", true},
      {"=?windows-1251?Q?a_b?=", "a b", true},
      {"=?windows-1251?Q?a=5Fb?=", "a_b", true},
      // Malformed words stop decoding; the rest stays as it stood.
      {"Subject =?koi8-r?B?8NLJ18XU", "Subject =?koi8-r?B?8NLJ18XU", false},
      {"x =?koi8-r", "x =?koi8-r", false},
      {"=?koi8-r?B?8NLJ18XU?= and =?koi8-r?B?8NLJ", kPrivet + " and =?koi8-r?B?8NLJ", false},
      // An unknown charset reads as windows-1251.
      {"=?x-unknown?B?z/Do4uXy?=", kPrivet, true},
      {"=?utf-8?B?0J/RgNC40LLQtdGC?=", kPrivet, true},
      {"=?utf-7?Q?+BB8EQAQ4BDIENQRC-?=", kPrivet, true},
      {"=?iso-10646-ucs-2?B?BB8EQAQ4BDIENQRC?=", kPrivet, true},
      // White space between encoded words goes; toward plain text it stays.
      {"=?koi8-r?B?8NLJ?= =?koi8-r?B?18XU?=", kPrivet, true},
      {"=?koi8-r?B?8NLJ?=\r\n =?windows-1251?B?4uXy?=", kPrivet, true},
      {"a =?koi8-r?B?8NLJ?= b =?koi8-r?B?18XU?= c", "a \xCF\xF0\xE8 b \xE2\xE5\xF2 c", true},
      // A UTF-8 character cut between two words.
      {"=?utf-8?B?0J/R?= =?utf-8?B?gNC40LLQtdGC?=", kPrivet, true},
      // Decoded text holding "=?" is not decoded again.
      {"=?us-ascii?Q?=3D=3Fkoi8-r=3FB=3F8NLJ18XU=3F=3D?=", "=?koi8-r?B?8NLJ18XU?=", true},
      // B words: junk ends the word, pads add nothing.
      {"=?windows-1251?B?QUJD*QUJD?=", "ABC", true},
      {"=?windows-1251?B?QQ==?=", "A", true},
      // A decoded CR, LF or NUL would break the header line: each is a space.
      {"=?windows-1251?Q?a=0D=0Ab?=", "a  b", true},
      {"=?utf-8?B?QQBC?=", "A B", true},
      {"=?iso-10646-ucs-2?B?AEEAAABC?=", "A B", true},
      {"raw\rbare\nends", "raw bare ends", true},
  };
  for (const DecodeCase& c : cases) {
    std::string result = "junk";
    EXPECT_EQ(DecodeHeaderWords(c.value, result), c.complete) << c.value;
    EXPECT_EQ(result, c.expected) << c.value;
  }
}

struct EncodeCase {
  std::string text;
  CharsetCode code;
  std::string expected;
};

TEST(EncodeHeaderWord, Cases) {
  const EncodeCase cases[] = {
      {"Hello", kWindows1251, "=?windows-1251?b?SGVsbG8=?="},
      {"Hello", kKoi8R, "Hello"},
      {"Hello", kIso88595, "Hello"},
      {"Hello", kCp866, "Hello"},
      {"Hello", kMacCyrillic, "Hello"},
      {"Hello", 12, "Hello"},
      {"", kWindows1251, "=?windows-1251?b?" "?="},
      {"", kKoi8R, ""},
      {"", kUtf8, "=?utf-8?b?" "?="},
      {kPrivet, kKoi8R, "=?koi8-r?b?8NLJ18XU?="},
      {kPrivet, kUtf8, "=?utf-8?b?0J/RgNC40LLQtdGC?="},
      {"Hi", kUtf7, "=?utf-7?b?SGk=?="},
      {"A", kUcs2, "=?iso-10646-ucs-2?b?AEE=?="},
      {kPrivet, kMacCyrillic, "=?x-mac-cyrillic?b?j/Do4uXy?="},
  };
  for (const EncodeCase& c : cases)
    EXPECT_EQ(EncodeHeaderWord(c.text, c.code), c.expected) << c.text << " " << c.code;
}

TEST(EncodeHeaderWord, LongSubjectIsOneWordOnOneLine) {
  std::string subject;
  for (int i = 0; i < 200; ++i) subject.push_back(static_cast<char>(0xC0 + i % 64));
  const std::string word = EncodeHeaderWord(subject, kKoi8R);
  EXPECT_GT(word.size(), 270u);
  EXPECT_EQ(word.find('\n'), std::string::npos);
  EXPECT_EQ(word.find("?=", 2), word.size() - 2);
}

TEST(HeaderWords, RoundTripThroughEveryCharset) {
  std::string text = "Re: ";
  for (int c = 0xC0; c <= 0xFF; ++c) text.push_back(static_cast<char>(c));
  text += " \xA8\xB8!";
  for (CharsetCode code = 0; code < 8; ++code) {
    std::string back;
    ASSERT_TRUE(DecodeHeaderWords(EncodeHeaderWord(text, code), back)) << code;
    EXPECT_EQ(back, text) << code;
  }
}

}  // namespace
}  // namespace tavrel::charset
