// Header values of outgoing messages: addresses, the envelope mailbox, the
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

TEST(AddressHeaderValue, Cases) {
  struct Case {
    std::string line;
    int code;
    std::string value;
  };
  const Case cases[] = {
      {Cp("Иван <ivan@example.org>"), 0, "=?windows-1251?b?yOLg7SA=?=<ivan@example.org>"},
      {Cp("Иван <ivan@example.org>"), 1, "=?koi8-r?b?6dfBziA=?=<ivan@example.org>"},
      {"Ivan <ivan@example.org>", 0, "=?windows-1251?b?SXZhbiA=?=<ivan@example.org>"},
      {"Ivan <ivan@example.org>", 1, "Ivan <ivan@example.org>"},
      {"Ivan<ivan@example.org>", 0, "=?windows-1251?b?SXZhbg==?=<ivan@example.org>"},
      {"<ivan@example.org>", 0, "<ivan@example.org>"},
      {"ivan@example.org", 0, "ivan@example.org"},
      {Cp("Иван ivan@example.org"), 0, Cp("Иван ivan@example.org")},
      {"A <a@b> <c@d>", 1, "A <a@b> <c@d>"},
  };
  for (const Case& c : cases) EXPECT_EQ(AddressHeaderValue(c.line, c.code), c.value) << c.line;
}

TEST(EnvelopeMailbox, TakesTheFirstBracketedMailbox) {
  const std::pair<std::string, std::string> found[] = {
      {"Name <a@b.ru>", "<a@b.ru>"},
      {"Name<a@b.ru>", "<a@b.ru>"},
      {"<a@b.ru>", "<a@b.ru>"},
      {"x <a@b> y <c@d>", "<a@b>"},
      {"x <a@b> tail>", "<a@b>"},
  };
  for (const auto& [line, mailbox] : found) {
    std::string got;
    EXPECT_TRUE(EnvelopeMailbox(line, got)) << line;
    EXPECT_EQ(got, mailbox) << line;
  }
  for (const char* line : {"a@b.ru", "Name <a@b.ru", "a@b> <", ""}) {
    std::string got = "kept";
    EXPECT_FALSE(EnvelopeMailbox(line, got)) << line;
    EXPECT_EQ(got, "kept");
  }
}

TEST(DateHeaderValue, FieldsAndZone) {
  auto at = [](int offset) {
    platform::LocalTime t;
    t.year = 2024, t.month = 3, t.day = 5, t.dayOfWeek = 2;
    t.hour = 4, t.minute = 7, t.second = 9, t.utcOffsetMinutes = offset;
    return t;
  };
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
  last.dayOfWeek = 0, last.month = 1;
  EXPECT_EQ(DateHeaderValue(last), "Sun, 31 Jan 1999 23:59:59 +0000");

  EXPECT_TRUE(std::regex_match(DateHeaderValue(), std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3][0-9] "
                                                             "[A-Z][a-z]{2} [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9] "
                                                             "[+-][0-9]{4}")));
}

// Hands out the given numbers in order.
IdNumberSource Script(std::vector<unsigned> numbers) {
  auto next = std::make_shared<std::size_t>(0);
  return [numbers, next]() { return numbers[(*next)++ % numbers.size()]; };
}

TEST(MessageId, GroupsAreHexFollowedBy04LastDrawnFirst) {
  EXPECT_EQ(MakeBoundary(Script({0x1, 0x2A, 0x3FF, 0x7FFF})), "---NEXT-PART---7FFF04-3FF04-2A04-104---");
  EXPECT_EQ(MakeBoundary(Script({5, 0, 32767, 0xABC})), "---NEXT-PART---ABC04-7FFF04-004-504---");
  EXPECT_EQ(MakeBoundary(Script({0x18001})), "---NEXT-PART---104-104-104-104---")
      << "numbers above 32767 are cut to 15 bits";
  EXPECT_EQ(MakeMessageId(Script({1, 2, 3, 4, 5, 6, 7, 0x7FFF}), "WS-01"),
            "<7FFF04-704-604-504-404-304-204-104@ws-01>");
}

TEST(MessageId, HostPart) {
  const std::pair<std::string, std::string> cases[] = {
      {"WS-01", "ws-01"}, {"mail.Example.ORG", "mail.example.org"}, {"my_host 2", "my-host-2"},
      {"", "localhost"}, {Cp("сервер1"), "------1"},
  };
  for (const auto& [name, host] : cases) EXPECT_EQ(MessageIdHost(name), host) << name;
}

TEST(MessageId, ProcessGeneratorStaysInRangeAndVaries) {
  std::set<unsigned> seen;
  for (int i = 0; i < 2000; ++i) {
    const unsigned n = DrawIdNumber();
    ASSERT_LE(n, 32767u);
    seen.insert(n);
  }
  EXPECT_GT(seen.size(), 1500u) << "2000 draws from 32768 values should rarely repeat";
  std::set<std::string> ids;
  for (int i = 0; i < 100; ++i) ids.insert(MakeMessageId(DrawIdNumber, "h"));
  EXPECT_EQ(ids.size(), 100u);
}

}  // namespace
}  // namespace tavrel::mime
