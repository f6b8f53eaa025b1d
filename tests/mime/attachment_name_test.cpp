// Attachment names: where they are taken from and how they are decoded, and
// the sanitiser that keeps every name a plain file of its folder.
#include <gtest/gtest.h>

#include "mime/attachment_name_safe.h"
#include "mime/mime_engine.h"
#include "mime/parse_limits.h"

namespace tavrel::mime::test {
namespace {

TEST(AttachmentName, SourcesAndEncodingsTable) {
  struct Row {
    const char* disposition;  // nullptr: no such field
    const char* type;
    const char* name;
  } rows[] = {
      {"attachment; filename=\"a.bin\"", "application/octet-stream", "a.bin"},
      {"attachment; filename=a.bin", "application/octet-stream", "a.bin"},
      {"attachment; filename=\"a;b.bin\"; size=3", nullptr, "a;b.bin"},
      {"attachment", "application/pdf; name=\"from-type.pdf\"", "from-type.pdf"},
      {nullptr, "image/gif; name=x.gif", "x.gif"},
      {"attachment; filename=\"=?koi8-r?B?8NLJ18XU?=.txt\"", nullptr, "\xCF\xF0\xE8\xE2\xE5\xF2.txt"},
      {"attachment; filename*=utf-8''%D0%9F%D1%80.txt", nullptr, "\xCF\xF0.txt"},
      {"attachment; filename*=koi8-r'ru'%F0%D2.txt", nullptr, "\xCF\xF0.txt"},
      {"attachment; filename*0*=utf-8''%D0%9F; filename*1*=%D1%80; filename*2=.txt", nullptr,
       "\xCF\xF0.txt"},
      {"attachment; filename*1=b.txt; filename*0=a", nullptr, "ab.txt"},
      {"attachment; filename=\"plain.txt\"; filename*=utf-8''%D0%9F.txt", nullptr, "\xCF.txt"},
      {"attachment; filename=\"C:\\\\dir\\\\..\\\\x.txt\"", nullptr, "x.txt"},
      {"inline", "image/gif", ""},
      {nullptr, nullptr, ""},
  };
  MimeEngine engine;
  for (const Row& row : rows) {
    HeaderMap part;
    if (row.disposition) part["CONTENT-DISPOSITION"] = row.disposition;
    if (row.type) part["CONTENT-TYPE"] = row.type;
    EXPECT_EQ(engine.AttachmentName(part), row.name)
        << (row.disposition ? row.disposition : "") << " | " << (row.type ? row.type : "");
  }
}

TEST(SafeFileName, HostileNamesTable) {
  struct Row {
    std::string in;
    std::string out;
  } rows[] = {
      {"report.pdf", "report.pdf"},
      {"a<b>c:d\"e|f?g*h", "a_b_c_d_e_f_g_h"},
      {"a\\b/c", "a_b_c"},
      {std::string("ctl\x01\x1f\x7f.txt"), "ctl___.txt"},
      {"name. . .", "name"},
      {"CON", "_CON"},
      {"con.txt", "_con.txt"},
      {"Lpt9.tar.gz", "_Lpt9.tar.gz"},
      {"COM0.txt", "_COM0.txt"},
      {"lpt0", "_lpt0"},
      {"CONIN$", "_CONIN$"},
      {"conout$.log", "_conout$.log"},
      {"Clock$ .txt", "_Clock$ .txt"},
      {"COM\xB9.txt", "_COM\xB9.txt"},  // the superscripts of code page 1252
      {"lpt\xB2", "_lpt\xB2"},
      {"LPT\xB3.x", "_LPT\xB3.x"},
      {"COM\xB4.txt", "COM\xB4.txt"},
      {"COM10.txt", "COM10.txt"},
      {"CONIN$X", "CONIN$X"},
      {"CLOCK.txt", "CLOCK.txt"},
      {"CONSOLE.txt", "CONSOLE.txt"},
      {"..", ""},
      {".", ""},
      {"   ", ""},
      {std::string(396, 'n') + ".txt", std::string(196, 'n') + ".txt"},
      {"NUL" + std::string(197, ' ') + "tail", "_NUL"},  // shortened into a device name
  };
  for (const Row& row : rows) EXPECT_EQ(SafeFileName(row.in, limits::kMaxAttachmentName), row.out) << row.in;
}

TEST(SafeFileName, NumberedNamesStayWithinTheLimit) {
  EXPECT_EQ(NumberedFileName("same.dat", 2, 200), "same (2).dat");
  EXPECT_EQ(NumberedFileName("noext", 3, 200), "noext (3)");
  // A stem too long is cut with room for the longest number, the same for every n.
  EXPECT_EQ(NumberedFileName(std::string(196, 'n') + ".txt", 12, 200), std::string(183, 'n') + " (12).txt");
  EXPECT_EQ(NumberedFileName(std::string(196, 'n') + ".txt", 4294967295u, 200),
            std::string(183, 'n') + " (4294967295).txt");
  EXPECT_EQ(NumberedFileName(std::string(183, 'n') + ".txt", 7, 200), std::string(183, 'n') + " (7).txt");
}

// The bound counts what the file system counts: a Cyrillic letter is two
// UTF-8 bytes on Linux and one UTF-16 unit on Windows, the euro sign three
// bytes or one unit. Cuts fall between characters.
TEST(SafeFileName, LengthIsCountedAsTheFileSystemCountsIt) {
  const std::string cyrillic(126, '\xE0');  // 126 x "а": 252 bytes of UTF-8
  const std::string euros(70, '\x88');      // 70 x "€": 210 bytes of UTF-8
  struct Row {
    std::string in;
    std::string onLinux;
    std::string onWindows;
  } rows[] = {
      {cyrillic + ".txt", std::string(98, '\xE0') + ".txt", cyrillic + ".txt"},
      {cyrillic, std::string(100, '\xE0'), cyrillic},
      {euros + ".txt", std::string(65, '\x88') + ".txt", euros + ".txt"},
      {"a" + euros, "a" + std::string(66, '\x88'), "a" + euros},
  };
  for (const Row& row : rows) {
#ifdef _WIN32
    EXPECT_EQ(SafeFileName(row.in, limits::kMaxAttachmentName), row.onWindows) << row.in.size();
#else
    EXPECT_EQ(SafeFileName(row.in, limits::kMaxAttachmentName), row.onLinux) << row.in.size();
#endif
  }
  const std::string numbered = NumberedFileName(std::string(98, '\xE0') + ".txt", 12, 200);
#ifdef _WIN32
  EXPECT_EQ(numbered, std::string(98, '\xE0') + " (12).txt");
#else
  EXPECT_EQ(numbered, std::string(91, '\xE0') + " (12).txt");  // 182 bytes, room for 13 + 4
#endif
}

}  // namespace
}  // namespace tavrel::mime::test
