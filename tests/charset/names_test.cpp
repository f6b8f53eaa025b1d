// Charset names both ways, with aliases and names found inside Content-Type values.
#include <gtest/gtest.h>

#include "charset/charset.h"

namespace tavrel::charset {
namespace {

struct NameCase {
  const char* text;
  CharsetCode expected;
};

TEST(CharsetFromName, Table) {
  const NameCase cases[] = {
      {"windows-1251", 0},
      {"text/plain; charset=koi8-r", 1},
      {"text/plain; charset=\"koi8-r\"", 1},
      {"KOI8-U", 1},
      {"iso-8859-5", 2},
      {"cp866", 3},
      {"macintosh", 4},
      {"utf-7", 5},
      {"UTF-8", 6},
      {"ISO-10646-UCS-2", 7},
      {"iso-10646-ucs-2", 7},
      {"us-ascii", 0},
      {"iso-8859-1", 0},
      {"", 0},
      {"garbage; charset=", 0},
      // "KOI" is tested first, anywhere in the value.
      {"text/plain; charset=windows-1251; name=koi.txt", 1},
      {"text/plain; charset=utf-8; name=\"KOI-report.doc\"", 1},
      // Standard aliases of the same sets.
      {"x-mac-cyrillic", 4},
      {"mac-cyrillic", 4},
      {"MacCyrillic", 4},
      {"IBM866", 3},
      {"ISO8859-5", 2},
      {"ISO_8859-5:1988", 2},
      {"utf8", 6},
      {"UTF7", 5},
      {"UTF-16", 7},
      {"utf-16be", 7},
      {"UTF-16LE", 7},
      {"text/html; charset=utf-8; format=flowed", 6},
  };
  for (const NameCase& c : cases) EXPECT_EQ(CharsetFromName(c.text), c.expected) << c.text;
}

TEST(CharsetName, EveryCodeAndOutside) {
  const char* expected[] = {"windows-1251", "koi8-r", "iso-8859-5", "cp866",
                            "x-mac-cyrillic", "utf-7", "utf-8", "iso-10646-ucs-2"};
  for (int code = 0; code < 8; ++code) {
    EXPECT_EQ(CharsetName(code), expected[code]);
    EXPECT_EQ(CharsetFromName(CharsetName(code)), code) << "name must read back";
  }
  EXPECT_EQ(CharsetName(9), "windows-1251");
  EXPECT_EQ(CharsetName(-1), "windows-1251");
}

}  // namespace
}  // namespace tavrel::charset
