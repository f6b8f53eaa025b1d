// A mailbox past the 65,536 names a four-digit temporary number allows:
// every message is received, walked and can be deleted. Before, the names
// ran out and the failure took every record with it, so the mailbox could
// never shrink. Takes a minute or two.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fast_server.h"
#include "fault_support.h"

namespace tavrel::testing {
namespace {

const char kPop3[] = "127.0.0.122";

ServedMessage Tiny(std::uint32_t n) {
  ServedMessage m;
  m.head = "Subject: " + std::to_string(n) + "\r\n\r\n";
  m.tail = "body\r\n";
  return m;
}

TEST(MailboxSize, MoreMessagesThanFourHexDigitsCanName) {
  constexpr std::uint32_t kCount = 65536 + 100;
  FastMailServer pop;
  TAVREL_START_PEER(pop.StartPop3(kPop3, kCount, Tiny), "the POP3 server");
  SeededFolder temp;
  TempDirFor env(temp.Path());
  Component c;
  ASSERT_EQ(Call(c, "ConnectForReply", {kPop3, "tester", "secret"}).value, 1);
  const Outcome selected = Call(c, "SelectMessages");
  ASSERT_EQ(selected.hr, S_OK);
  EXPECT_EQ(selected.value, 1);
  EXPECT_EQ(c.TakeReports(), std::vector<std::string>{});
  EXPECT_EQ(pop.Retrieved(), kCount);
  for (std::uint32_t n = 1; n <= kCount; ++n) {
    ASSERT_EQ(Call(c, "GetMessage").value, 1) << n;
    if (n % 4096 == 0 || n > kCount - 3) {
      ASSERT_EQ(TextOf(c, "SubjectMessage"), std::to_string(n));
      ASSERT_EQ(c.Call("Delete"), S_OK);
    }
  }
  EXPECT_EQ(Call(c, "GetMessage").value, 0);
  EXPECT_EQ(pop.Deleted(), kCount / 4096 + 3);
  c.Call("Disconnect");
  EXPECT_EQ(temp.Leftovers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavrel::testing
