// Header values of outgoing messages: address lists, envelope mailboxes, the
// Date line, boundaries and identifiers.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "mime/address.h"
#include "mime/compose_support.h"
#include "mime/date_header.h"
#include "mime/message_id.h"

namespace tavrel::mime {
namespace {

using test::Cp;

// Each row compares the whole field, folds included. The first two rows send one Cyrillic name
// under codes 0 and 1 and get different base64, since the letters are converted to the charset
// before they are encoded. A line break inside a name ends up within the base64; in a bare mailbox
// CR and LF each become a blank, hence the two blanks before Bcc.
TEST(AddressField, Cases) {
  struct Case {
    std::string line;
    // Charset of the encoded word: 0 gives windows-1251, 1 gives koi8-r.
    int code;
    std::string field;
  };
  const Case cases[] = {
      {Cp("Иван <ivan@example.org>"), 0, "To: =?windows-1251?b?yOLg7Q==?= <ivan@example.org>"},
      {Cp("Иван <ivan@example.org>"), 1, "To: =?koi8-r?b?6dfBzg==?= <ivan@example.org>"},
      // Plain ASCII goes as itself, quoted when it holds specials.
      {"Ivan Petrov <ivan@example.org>", 0, "To: Ivan Petrov <ivan@example.org>"},
      {"Ivan<ivan@example.org>", 6, "To: Ivan <ivan@example.org>"},
      {"I. Petrov <ivan@example.org>", 0, "To: \"I. Petrov\" <ivan@example.org>"},
      {"\"Petrov, Ivan\" <ivan@example.org>", 0, "To: \"Petrov, Ivan\" <ivan@example.org>"},
      {"\"say \\\"hi\\\"\" <a@b>", 0, "To: \"say \\\"hi\\\"\" <a@b>"},
      {"<ivan@example.org>", 0, "To: <ivan@example.org>"},
      {"ivan@example.org", 0, "To: ivan@example.org"},
      // Several, by "," or ";", a quoted comma no separator, folded.
      {"a@b.ru; \"X, Y\" <x@y.ru>,<z@w.ru>,", 0, "To: a@b.ru, \"X, Y\" <x@y.ru>, <z@w.ru>"},
      // Nothing in the field can start a header line of its own.
      {"Maria\r\nBcc: x <m@x.ru>", 1, "To: =?koi8-r?b?TWFyaWENCkJjYzogeA==?= <m@x.ru>"},
      {"m@x.ru\r\nBcc: y@z.ru", 0, "To: m@x.ru  Bcc: y@z.ru"},
      // A quoted name too long for a line folds at a blank inside its quotes.
      {"\"Petrov, Ivan Ivanovich, Chief Accountant of the Northern Branch\" <ivan@example.org>", 1,
       "To: \"Petrov, Ivan Ivanovich, Chief Accountant of the Northern Branch\"\r\n <ivan@example.org>"},
      {"\"Petrov, Ivan Ivanovich, Chief Accountant of the Northern Branch Office XYZ\" <i@x.org>", 1,
       "To: \"Petrov, Ivan Ivanovich, Chief Accountant of the Northern Branch Office\r\n XYZ\" <i@x.org>"},
      {"Aaaaaaaaaa Bbbbbbbbbb <aaaaaaaaaa@example.org>, Cccccccccc Dddddddddd <cccccccccc@example.org>",
       1,
       "To: Aaaaaaaaaa Bbbbbbbbbb <aaaaaaaaaa@example.org>, Cccccccccc Dddddddddd\r\n"
       " <cccccccccc@example.org>"},
  };
  // In the longest quoted name the line ending in Office has 75 characters. A blank, XYZ and the
  // closing quote would make it 80, so the fold falls before XYZ and the blank there opens the
  // next line.
  for (const Case& c : cases) EXPECT_EQ(AddressField("To", c.line, c.code), c.field) << c.line;
}

// The semicolon inside quotes does not split, the empty item between two commas is dropped, and
// the word after the closing bracket stays out of the mailbox. The last item has no closing
// bracket and is still listed, with closed false, so the caller can tell it apart.
TEST(ParseAddressList, Items) {
  const std::vector<MailAddress> list =
      ParseAddressList(Cp(" \"Петров; Иван\" <p@x.ru> ; bare@x.ru,, <b@x.ru> tail, Name <open@x"));
  // Must stop the test on failure, as the lines below index up to list[3].
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].name, Cp("Петров; Иван"));
  EXPECT_EQ(list[0].mailbox, "p@x.ru");
  EXPECT_TRUE(list[0].bracketed);
  EXPECT_EQ(list[1].name, "");
  EXPECT_EQ(list[1].mailbox, "bare@x.ru");
  EXPECT_FALSE(list[1].bracketed);
  EXPECT_EQ(list[2].mailbox, "b@x.ru");
  EXPECT_FALSE(list[3].closed);
}

// The local part may have 64 characters and not 65. The row with a zero byte passes its length,
// 15, because the literal would otherwise end after the first letter. The NOTIFY row shows that a
// blank cannot carry SMTP parameters in behind an address.
TEST(IsValidMailbox, Rfc5321Syntax) {
  const std::pair<std::string, bool> cases[] = {
      {"ivan@example.com", true},
      {"first.last+tag@sub.example-one.ru", true},
      {"\"john doe\"@example.com", true},
      {"\"a\\\"b\"@example.com", true},
      {"user@[192.0.2.1]", true},
      {"a@b", true},
      {"", false},
      {"@example.com", false},
      {"ivan@", false},
      {"ivan", false},
      {"iv an@example.com", false},
      {"maria@example.test NOTIFY=SUCCESS ORCPT=rfc822;x@y", false},
      {"a..b@example.com", false},
      {".a@example.com", false},
      {"a@-example.com", false},
      {"a@example..com", false},
      {"a<b@example.com", false},
      {std::string("a\0b@example.com", 15), false},
      {"a@b\x01.com", false},
      {Cp("иван@example.com"), false},
      {"\"unclosed@example.com", false},
      {std::string(65, 'a') + "@example.com", false},
      {std::string(64, 'a') + "@example.com", true},
  };
  for (const auto& [mailbox, valid] : cases) EXPECT_EQ(IsValidMailbox(mailbox), valid) << mailbox;
}

// One bad item fails the whole line, so a message is not sent to only some of its recipients. Each
// mailbox comes back in angle brackets, and the first closing bracket ends it, as in "x <a@b>
// tail>".
TEST(EnvelopeMailboxes, EveryAddressOrNone) {
  const std::pair<std::string, std::vector<std::string>> found[] = {
      {"Name <a@b.ru>", {"<a@b.ru>"}},
      {"a@b.ru", {"<a@b.ru>"}},
      {"x <a@b> tail>", {"<a@b>"}},
      {"\"Q, R\" <q@r.ru>; s@t.ru, <u@v.ru>", {"<q@r.ru>", "<s@t.ru>", "<u@v.ru>"}},
  };
  for (const auto& [line, mailboxes] : found) {
    std::vector<std::string> got;
    EXPECT_TRUE(EnvelopeMailboxes(line, got)) << line;
    EXPECT_EQ(got, mailboxes) << line;
  }
  for (const char* line : {"Name <a@b.ru", "good@b.ru, bad", "<>", "", " , ;", "a@b.ru\r\nRCPT TO:<c@d>",
                           "<a@b.ru NOTIFY=NEVER>"}) {
    // Filled beforehand to show that a refused line leaves the caller's list as it was, even when
    // a good address came first.
    std::vector<std::string> got = {"kept"};
    EXPECT_FALSE(EnvelopeMailboxes(line, got)) << line;
    EXPECT_EQ(got, std::vector<std::string>{"kept"});
  }
  std::string one = "kept";
  EXPECT_FALSE(EnvelopeMailbox("a@b.ru, c@d.ru", one)) << "one sender only";
  EXPECT_TRUE(EnvelopeMailbox("A <a@b.ru>", one));
  EXPECT_EQ(one, "<a@b.ru>");
}

TEST(DateHeaderValue, FieldsAndZone) {
  auto at = [](int offset) {
    platform::LocalTime t;
    t.year = 2024, t.month = 3, t.day = 5, t.dayOfWeek = 2;
    t.hour = 4, t.minute = 7, t.second = 9, t.utcOffsetMinutes = offset;
    return t;
  };
  // The sign is split off before the division into hours and minutes: -570 is 9 x 60 + 30 and must
  // give -0930, and 765 is 12 x 60 + 45, giving +1245.
  const std::pair<int, const char*> zones[] = {
      {180, "Tue, 05 Mar 2024 04:07:09 +0300"}, {330, "Tue, 05 Mar 2024 04:07:09 +0530"},
      {-120, "Tue, 05 Mar 2024 04:07:09 -0200"}, {0, "Tue, 05 Mar 2024 04:07:09 +0000"},
      {-570, "Tue, 05 Mar 2024 04:07:09 -0930"}, {765, "Tue, 05 Mar 2024 04:07:09 +1245"},
  };
  for (const auto& [offset, text] : zones) EXPECT_EQ(DateHeaderValue(at(offset)), text);

  platform::LocalTime last;
  last.year = 1999, last.month = 12, last.day = 31, last.dayOfWeek = 5;
  last.hour = 23, last.minute = 59, last.second = 59;
  EXPECT_EQ(DateHeaderValue(last), "Fri, 31 Dec 1999 23:59:59 +0000");
  // Day 0 is Sunday and month 1 is January, the low ends of the two name lists.
  last.dayOfWeek = 0, last.month = 1;
  EXPECT_EQ(DateHeaderValue(last), "Sun, 31 Jan 1999 23:59:59 +0000");

  // Read from the real clock, so only the shape can be checked. Seconds may reach 60 for a leap
  // second.
  EXPECT_TRUE(std::regex_match(DateHeaderValue(), std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3][0-9] "
                                                             "[A-Z][a-z]{2} [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9] "
                                                             "[+-][0-9]{4}")));
}

// Hands out the given numbers in order.
IdNumberSource Script(std::vector<unsigned> numbers) {
  // The position is shared, so copies of the returned function go on from one another. The list
  // starts again at its end, which lets a single number serve all four groups of a boundary. It
  // must not be empty, because its size is the divisor.
  auto next = std::make_shared<std::size_t>(0);
  return [numbers, next]() { return numbers[(*next)++ % numbers.size()]; };
}

// A boundary takes four draws and a message identifier eight, written from the last to the first.
// Of 0x3000001 only the low 24 bits remain, which is 1.
TEST(MessageId, GroupsAreSixHexDigitsLastDrawnFirst) {
  EXPECT_EQ(MakeBoundary(Script({0x1, 0x2A, 0x3FF, 0xFFFFFF})),
            "---NEXT-PART---FFFFFF-0003FF-00002A-000001---");
  EXPECT_EQ(MakeBoundary(Script({5, 0, 0x7FFF, 0xABCDEF})), "---NEXT-PART---ABCDEF-007FFF-000000-000005---");
  EXPECT_EQ(MakeBoundary(Script({0x3000001})), "---NEXT-PART---000001-000001-000001-000001---")
      << "numbers above 24 bits are cut";
  EXPECT_EQ(MakeMessageId(Script({1, 2, 3, 4, 5, 6, 7, 0x7FFF}), "WS-01"),
            "<007FFF-000007-000006-000005-000004-000003-000002-000001@ws-01>");
}

// ASCII letters are lowered, while digits, dots and hyphens stay. Any other byte here becomes one
// hyphen, so the six Cyrillic letters, one byte each, give six hyphens.
TEST(MessageId, HostPart) {
  const std::pair<std::string, std::string> cases[] = {
      {"WS-01", "ws-01"}, {"mail.Example.ORG", "mail.example.org"}, {"my_host 2", "my-host-2"},
      {"", "localhost"}, {Cp("сервер1"), "------1"},
  };
  for (const auto& [name, host] : cases) EXPECT_EQ(MessageIdHost(name), host) << name;
}

// The old groups carried 15 bits and a literal "04" each: 60 bits for the
// boundary, and two processes seeded in the same tick met. Every bit of a
// group must vary now, and draws must not repeat.
TEST(MessageId, SystemGeneratorFillsEveryBitAndDoesNotRepeat) {
  std::set<unsigned> seen;
  unsigned ored = 0, anded = kIdNumberMask;
  for (int i = 0; i < 4000; ++i) {
    const unsigned n = DrawIdNumber();
    ASSERT_LE(n, kIdNumberMask);
    seen.insert(n);
    ored |= n;
    anded &= n;
  }
  EXPECT_EQ(ored, kIdNumberMask) << "some bit is never set";
  EXPECT_EQ(anded, 0u) << "some bit is always set";
  // 4000 draws make about 8 million pairs over 16.7 million values, so half a repeat is expected.
  // The bound allows 19 and does not fail by chance.
  EXPECT_GT(seen.size(), 3980u) << "4000 draws from 2^24 values repeat about once";
  std::set<std::string> ids;
  const std::regex shape("<[0-9A-F]{6}(-[0-9A-F]{6}){7}@h>");
  for (int i = 0; i < 1000; ++i) {
    const std::string id = MakeMessageId(DrawIdNumber, "h");
    ASSERT_TRUE(std::regex_match(id, shape)) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 1000u);
  EXPECT_TRUE(std::regex_match(MakeBoundary(DrawIdNumber),
                               std::regex("---NEXT-PART---[0-9A-F]{6}(-[0-9A-F]{6}){3}---")));
}

}  // namespace
}  // namespace tavrel::mime
