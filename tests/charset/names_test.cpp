// Charset names both ways, with aliases and names found inside Content-Type values.
#include <gtest/gtest.h>

#include "charset/charset.h"

namespace tavrel::charset {
namespace {

// One row feeds either a bare charset name or a whole Content-Type value to the same call, since
// CharsetFromName finds the name inside longer text.
struct NameCase {
  const char* text;
  CharsetCode expected;
};

// Codes are written as plain numbers, so renumbering the constants fails here. Zero is both
// windows-1251 and the answer for empty or unrecognised text, so a caller cannot tell the two
// apart from the result.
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
  // The index is the charset code, so the order of these names matters.
  const char* expected[] = {"windows-1251", "koi8-r", "iso-8859-5", "cp866",
                            "x-mac-cyrillic", "utf-7", "utf-8", "iso-10646-ucs-2"};
  for (int code = 0; code < 8; ++code) {
    EXPECT_EQ(CharsetName(code), expected[code]);
    EXPECT_EQ(CharsetFromName(CharsetName(code)), code) << "name must read back";
  }
  // Codes on either side of 0 to 7 take the name of code 0, so they do not read back: 9 gives
  // "windows-1251", which reads as 0.
  EXPECT_EQ(CharsetName(9), "windows-1251");
  EXPECT_EQ(CharsetName(-1), "windows-1251");
}

struct LabelCase {
  const char* name;
  CharsetCode code;
  // Nonzero only in rows whose code is kWindows1251: "gb2312" gives that code with 936, while
  // "windows-1251" gives it with 0. Code alone therefore does not identify the charset.
  unsigned codePage;
  // Independent of codePage: "us-ascii" sets it with 0, "iso-8859-1" with 28591.
  bool mayBeUtf8;
};

// Names must match whole, not by prefix: "iso-8859-15" taken as "iso-8859-1" would give 28591 and
// true instead of 28605 and false. Case and surrounding quotes do not matter.
TEST(ReadCharsetLabel, Table) {
  const LabelCase cases[] = {
      {"", kWindows1251, 0, true},
      {"us-ascii", kWindows1251, 0, true},
      {"\"US-ASCII\"", kWindows1251, 0, true},
      {"iso-8859-1", kWindows1251, 28591, true},
      {"Latin1", kWindows1251, 28591, true},
      {"iso-8859-15", kWindows1251, 28605, false},
      {"ISO-8859-2", kWindows1251, 28592, false},
      {"windows-1252", kWindows1251, 1252, false},
      {"koi8-u", kWindows1251, 21866, false},  // not KOI8-R, though it holds "KOI"
      {"gb2312", kWindows1251, 936, false},
      {"ks_c_5601-1987", kWindows1251, 949, false},
      {"iso-2022-jp", kWindows1251, 50220, false},
      {"shift_jis", kWindows1251, 932, false},
      // The eight keep their own tables, under any of their names.
      {"koi8-r", kKoi8R, 0, false},
      {"windows-1251", kWindows1251, 0, false},
      {"cp1251", kWindows1251, 0, false},
      {"ibm866", kCp866, 0, false},
      {"iso-8859-5", kIso88595, 0, false},
      {"utf-8", kUtf8, 0, false},
      {"utf-16le", kUcs2, 0, false},
      {"x-mac-cyrillic", kMacCyrillic, 0, false},
      // A name nobody knows keeps today's reading.
      {"x-unknown", kWindows1251, 0, false},
  };
  for (const LabelCase& c : cases) {
    const CharsetLabel label = ReadCharsetLabel(c.name);
    EXPECT_EQ(label.code, c.code) << c.name;
    EXPECT_EQ(label.codePage, c.codePage) << c.name;
    EXPECT_EQ(label.mayBeUtf8, c.mayBeUtf8) << c.name;
  }
  // Byte order needs its own flag, because CharsetFromName gives 7 for both of these names.
  EXPECT_TRUE(ReadCharsetLabel("utf-16le").littleEndian);
  EXPECT_FALSE(ReadCharsetLabel("utf-16be").littleEndian);
}

}  // namespace
}  // namespace tavrel::charset
