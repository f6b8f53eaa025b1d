// UTF-8 behind an unreliable label: which texts are taken for UTF-8, and the
// decoder that holds a text until the guess is settled.
#include <gtest/gtest.h>

#include <string>

#include "charset/charset.h"
#include "charset/cp1251.h"
#include "charset/decoders.h"
#include "charset/header_words.h"
#include "charset/test_helpers.h"

namespace tavrel::charset {
namespace {

// The bytes of a text (written here in UTF-8) in one of our charsets.
std::string In(CharsetCode code, const std::string& utf8) {
  const std::string cp1251 = Utf8ToCp1251(utf8);
  std::string bytes;
  CharsetConverter::ConvertBytes(kWindows1251, cp1251, code, bytes);
  return bytes;
}

// Real Cyrillic texts of the kind mail holds: short capitalised words,
// "Ё", "№", quotes and dashes. The pairs marked "valid" are valid UTF-8 in
// that charset, for a character no Russian or English mail holds.
const char* const kCyrillic[] = {
    "ЕЁ",      // windows-1251 C5 A8: valid, U+0168
    "ВЁ",      // valid, U+00A8
    "Ж№",      // valid, U+01B9
    "Т»",      // valid, U+04BB
    "Я—",      // valid, U+07D7
    "В…",      // valid, U+0085
    "Д“",      // valid, U+0113
    "Е”",      // valid, U+0154
    "её",      // KOI8-R C5 A3: valid, U+0163
    "сам", "рак", "тип", "там",  // CP866: valid, U+182C, U+082A, U+2A2F, U+282C
    "чай", "шаг",                // CP866: valid, one ideograph each
    "Ёлка", "ёжик",              // CP866: valid, beyond U+FFFF
    "Отчёт", "№ 5", "«Ёлка»", "ООО «Ромашка»", "Счёт №12 — оплата", "ИП Ёжиков",
    "Re: Привет", "ЕЁ МОЁ", "Ёж", "Я", "ЁЖИК", "„Цитата“", "ВЁЛ", "Т.Е. ЁЖ",
};

TEST(Utf8Guess, CyrillicInOurCharsetsIsNotUtf8) {
  for (const char* text : kCyrillic) {
    for (CharsetCode code : {kWindows1251, kKoi8R, kCp866, kIso88595, kMacCyrillic}) {
      EXPECT_FALSE(LooksLikeUtf8(In(code, text))) << text << " in charset " << code;
    }
  }
}

// Measured and accepted: two-letter capitals of windows-1251 that give a
// letter of our own set ("РЁ" is "Ш", "Р«" is "Ы", "ГЁ" is "è"). None is a
// word; a longer text around them breaks the UTF-8 reading.
TEST(Utf8Guess, KnownFalsePositivesAreNotWords) {
  for (const char* text : {"РЁ", "Р«", "ГЁ"}) EXPECT_TRUE(LooksLikeUtf8(In(kWindows1251, text))) << text;
  for (const char* text : {"РЁВ", "ОР«", "В ГЁ."}) EXPECT_FALSE(LooksLikeUtf8(In(kWindows1251, text))) << text;
}

TEST(Utf8Guess, RealUtf8IsUtf8) {
  const char* const texts[] = {
      "Привет", "Отчёт №5 — «Ёлка»", "Їжак і ґанок", "André Müller", "café", "5 €",
      "Re: Встреча ✓", "Поздравляем 🎉", "管理.doc", "日本語のファイル.txt", "한국",
      "Счёт-фактура № 12 от 5 мая", "\xEF\xBB\xBFПривет",
  };
  for (const char* text : texts) EXPECT_TRUE(LooksLikeUtf8(text)) << text;
  // ASCII alone is no evidence, a lone ideograph too little, and a bad
  // sequence anywhere refutes it.
  for (const std::string& text : {std::string("plain"), std::string(""), std::string("中"),
                                  std::string("Привет \xC0"), std::string("Привет\xD0")}) {
    EXPECT_FALSE(LooksLikeUtf8(text)) << text;
  }
}

struct GuessCase {
  std::string in;
  CharsetCode code;  // the label's reading
  std::string out;
};

TEST(TextDecoder, GuessedUtf8WholeAndByteByByte) {
  const std::string privet = "\xCF\xF0\xE8\xE2\xE5\xF2";  // windows-1251
  const GuessCase cases[] = {
      {"Привет\r\n", kWindows1251, privet + "\r\n"},
      {"plain \r\nПривет", kWindows1251, "plain \r\n" + privet},
      {In(kWindows1251, "ЕЁ"), kWindows1251, "\xC5\xA8"},
      {In(kWindows1251, "Привет"), kWindows1251, privet},
      // Refuted late: the held bytes go through the label after all.
      {"Привет " + In(kWindows1251, "Привет"), kWindows1251, "Привет " + privet},
      {"ok " + In(kKoi8R, "Привет"), kKoi8R, "ok " + privet},
      {"", kWindows1251, ""},
  };
  for (const GuessCase& c : cases) {
    auto [whole, bytewise] = test::FeedBothWays<TextDecoder, std::string>(
        TextDecoder(c.code, nullptr, true), TextDecoder(c.code, nullptr, true), c.in);
    EXPECT_EQ(whole, c.out) << c.in;
    EXPECT_EQ(bytewise, c.out) << c.in;
  }
}

TEST(DecodeHeaderWords, RawUtf8AndRawCp1251) {
  const std::string privet = "\xCF\xF0\xE8\xE2\xE5\xF2";
  const std::pair<std::string, std::string> cases[] = {
      {"Привет", privet},                                   // RFC 6532
      {"Re: Привет =?koi8-r?B?8NLJ18XU?=", "Re: " + privet + " " + privet},
      {"\xD0\xD0", "\xD0\xD0"},                             // not UTF-8: as it stood
      {In(kWindows1251, "Re: Привет"), "Re: " + privet},
      {In(kWindows1251, "ЕЁ"), "\xC5\xA8"},
      {"管理.doc", "  .doc"},  // what windows-1251 lacks, as for any UTF-8 text
  };
  for (const auto& [value, expected] : cases) {
    std::string result;
    EXPECT_TRUE(DecodeHeaderWords(value, result)) << value;
    EXPECT_EQ(result, expected) << value;
  }
}

}  // namespace
}  // namespace tavrel::charset
