// A mailbox of thousands of messages end to end: every message is received,
// walked and can be deleted, and Disconnect leaves nothing behind. That the
// folder names never run out past four hex digits is the platform test's
// (MakeTempFolder.GrowsADigitPastTheFourDigitNames).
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

TEST(MailboxSize, ThousandsReceivedWalkedAndDeleted) {
  constexpr std::uint32_t kCount = 5000;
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
    if (n % 1024 == 0 || n > kCount - 3) {
      ASSERT_EQ(TextOf(c, "SubjectMessage"), std::to_string(n));
      ASSERT_EQ(c.Call("Delete"), S_OK);
    }
  }
  EXPECT_EQ(Call(c, "GetMessage").value, 0);
  EXPECT_EQ(pop.Deleted(), kCount / 1024 + 3);
  c.Call("Disconnect");
  EXPECT_EQ(temp.Leftovers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavrel::testing
