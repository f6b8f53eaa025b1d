// Encoded header words, decoding and encoding, with real-world breakage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charset/header_encode.h"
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
      // A last group short of its pads, as some mailers write it.
      {"=?NONE?B?VEVTVA=?=", "TEST", true},
      {"=?us-ascii?B?VEVTVA?=", "TEST", true},
      {"=?us-ascii?B?QUI?=", "AB", true},
      {"=?us-ascii?B?QUJDR?=", "ABC", true},
      // UTF-16 with a byte-order mark in either order; a mark that starts
      // a later word is no text.
      {"=?utf-16?B?//4fBEAEOAQyBDUEQgQ=?=", kPrivet, true},
      {"=?utf-16?B?/v8EHwRABDgEMgQ1BEI=?=", kPrivet, true},
      {"=?utf-16?B?//4fBEAEOAQ=?= =?utf-16?B?//4yBDUEQgQ=?=", kPrivet, true},
      {"=?utf-16le?B?//4fBEAEOAQyBDUEQgQ=?=", kPrivet, true},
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
      // Printable ASCII stands for itself in every charset.
      {"Hello", kWindows1251, "Hello"},
      {"Hello", kKoi8R, "Hello"},
      {"Hi", kUtf7, "Hi"},
      {"A", kUcs2, "A"},
      {"Hello", 12, "Hello"},
      {"", kWindows1251, ""},
      {"", kUtf8, ""},
      // Unless a reader would decode it, or it holds a control character.
      {"=?x?", kWindows1251, "=?windows-1251?b?PT94Pw==?="},
      {"a\tb", kKoi8R, "=?koi8-r?b?YQli?="},
      {kPrivet, kKoi8R, "=?koi8-r?b?8NLJ18XU?="},
      {kPrivet, kUtf8, "=?utf-8?b?0J/RgNC40LLQtdGC?="},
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

std::vector<std::string> Lines(const std::string& field) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = field.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(field.substr(start, end - start));
  lines.push_back(field.substr(start));
  return lines;
}

std::string Unfold(const std::string& field) {
  std::string out;
  for (const std::string& line : Lines(field)) out += line;
  return out;
}

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(HeaderFolder, ShortAndPlainFields) {
  const struct {
    std::string text;
    CharsetCode code;
    std::string field;
  } cases[] = {
      {"Bench", kWindows1251, "Subject: Bench"},
      {"", kUtf8, "Subject:"},
      {"two  spaces", kUtf8, "Subject: two  spaces"},
      {kPrivet, kKoi8R, "Subject: =?koi8-r?b?8NLJ18XU?="},
      // A long plain text is broken at its spaces, never inside a word.
      {Repeat("word ", 20) + "end", kWindows1251,
       "Subject: " + Repeat("word ", 13) + "word\r\n " + Repeat("word ", 6) + "end"},
  };
  for (const auto& c : cases) {
    HeaderFolder folder("Subject");
    folder.AddText(c.text, c.code);
    EXPECT_EQ(folder.Field(), c.field) << c.text;
  }
}

// Long texts in every charset: lines within 78 characters, words within
// 75, each word decodable on its own (no character, UTF-7 run or UCS-2 unit
// split between two), and the whole unfolded field decoding to the text.
TEST(HeaderFolder, LongTextsSplitBetweenCharacters) {
  std::string cyrillic;
  for (int i = 0; i < 300; ++i) {
    cyrillic.push_back(static_cast<char>(0xC0 + (i * 7) % 64));
    if (i % 9 == 8) cyrillic += i % 2 ? " " : ", a+b ";
  }
  const std::string texts[] = {cyrillic, "Re: " + kPrivet + " " + std::string(300, 'x'),
                               std::string(1000, 'y')};
  for (const std::string& text : texts) {
    for (CharsetCode code = 0; code < 8; ++code) {
      SCOPED_TRACE("charset " + std::to_string(code) + ", " + text.substr(0, 20));
      HeaderFolder folder("Subject");
      folder.AddText(text, code);
      const std::vector<std::string> lines = Lines(folder.Field());
      std::string eachAlone;
      for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 78u) << line;
        for (std::size_t at = 0; (at = line.find("=?", at)) != std::string::npos;) {
          const std::size_t end = line.find("?=", line.find("?b?", at) + 3) + 2;
          EXPECT_LE(end - at, 75u);
          std::string alone;
          ASSERT_TRUE(DecodeHeaderWords(line.substr(at, end - at), alone));
          eachAlone += alone;
          at = end;
        }
      }
      std::string back;
      ASSERT_TRUE(DecodeHeaderWords(Unfold(folder.Field()).substr(9), back));
      EXPECT_EQ(back, text);
      if (!eachAlone.empty()) {
        EXPECT_EQ(eachAlone, text);
      }
    }
  }
}

}  // namespace
}  // namespace tavrel::charset
