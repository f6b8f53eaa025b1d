// SubmitMessage against aiosmtpd: what a real server stores is what the file
// held, whatever periods and piece boundaries it contains.
#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "peers/peers.h"
#include "transport/limits.h"
#include "transport/mail_connection.h"
#include "transport/support.h"

namespace tavrel::transport {
namespace {

using testing::TempMessage;

std::string HostName() {
#ifndef _WIN32
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
#else
  return {};
#endif
}

class SmtpPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVREL_SKIP_WITHOUT_PEERS();
    ASSERT_TRUE(sink.Start("127.0.0.21", 25)) << sink.ServerLog();
  }

  // The data as aiosmtpd stores it: it keeps the CR LF in front of the end
  // line, which the end-of-data sequence always adds.
  void Submit(const std::string& content) {
    TempMessage message(content);
    ASSERT_EQ(connection.SubmitMessage(message.Path(), " <from@example.test>", " <to@example.test>"), 1)
        << connection.replyLine;
  }

  peers::SmtpSink sink;
  MailConnection connection{testing::PeerTimeouts()};
};

TEST_F(SmtpPeerTest, GreetingHeloAndTwoMessagesOnOneConnection) {
  ASSERT_EQ(connection.ConnectServer("127.0.0.21", "", "", 0), 1);
  EXPECT_EQ(connection.replyCode, 250);
  const std::string first = "Subject: one\r\n\r\n.\r\n..two\r\n.lead\r\nplain\r\n";
  Submit(first);
  EXPECT_EQ(connection.replyCode, 250);
  EXPECT_EQ(connection.replyLine, "250 OK stored as 1");
  Submit("Subject: two\r\n\r\nsecond\r\n");
  connection.Quit();

  ASSERT_EQ(sink.MessageCount(), 2);
  EXPECT_EQ(sink.Data(1), first + "\r\n");
  EXPECT_EQ(sink.Data(2), "Subject: two\r\n\r\nsecond\r\n\r\n");
  EXPECT_NE(sink.Envelope(1).find("\"mail_from\": \"from@example.test\""), std::string::npos) << sink.Envelope(1);
  EXPECT_NE(sink.Envelope(1).find("\"rcpt_tos\": [\"to@example.test\"]"), std::string::npos);
  // One HELO, with the computer's name, for both messages.
  EXPECT_EQ(sink.HeloLog(), HostName() + "\n");
}

TEST_F(SmtpPeerTest, PeriodLedLinesAtPieceBoundaries) {
  ASSERT_EQ(connection.ConnectServer("127.0.0.21", "", "", 0), 1);
  // One line begins two bytes before the first boundary and runs across it;
  // another begins exactly at the second boundary.
  // Lines stay short: servers refuse long ones.
  const auto fillTo = [](std::string& s, std::size_t end) {
    while (end - s.size() > 101) s += std::string(98, 'c') + "\r\n";
    s += std::string(end - s.size() - 2, 'c') + "\r\n";
  };
  const std::size_t piece = detail::kFilePieceBytes;
  std::string content;
  fillTo(content, piece - 2);
  content += "." + std::string(400, 'b') + "\r\n";
  fillTo(content, 2 * piece);
  content += ".at the boundary\r\n.\r\n";
  ASSERT_EQ(content.substr(piece - 2, 1), ".");
  ASSERT_EQ(content.substr(2 * piece, 1), ".");
  Submit(content);
  ASSERT_EQ(sink.MessageCount(), 1);
  EXPECT_EQ(sink.Data(1), content + "\r\n");
}

TEST_F(SmtpPeerTest, ExactMultipleOfAPieceEmptyAndLargeFiles) {
  ASSERT_EQ(connection.ConnectServer("127.0.0.21", "", "", 0), 1);
  std::string exact;
  while (exact.size() < 3 * detail::kFilePieceBytes) exact += std::string(62, 'x') + "\r\n";
  ASSERT_EQ(exact.size(), 3 * detail::kFilePieceBytes);
  std::string large;
  for (int i = 0; large.size() < 3'000'000; ++i) {
    large += (i % 7 == 0 ? "." : "") + std::string(74, static_cast<char>('A' + i % 26)) + "\r\n";
  }
  Submit(exact);
  Submit("");
  Submit(large);
  ASSERT_EQ(sink.MessageCount(), 3);
  EXPECT_EQ(sink.Data(1), exact + "\r\n");
  EXPECT_EQ(sink.Data(2), "\r\n");
  EXPECT_TRUE(sink.Data(3) == large + "\r\n") << "large message differs";
}

TEST(SmtpPeerPortTest, HostAndPort) {
  TAVREL_SKIP_WITHOUT_PEERS();
  peers::SmtpSink sink;
  ASSERT_TRUE(sink.Start("127.0.0.22", 2525)) << sink.ServerLog();
  MailConnection connection{testing::PeerTimeouts()};
  EXPECT_EQ(connection.ConnectServer("127.0.0.22", "", "", 0), 0);  // nobody on 25 there
  ASSERT_EQ(connection.ConnectServer("127.0.0.22:2525", "", "", 0), 1);
  TempMessage message("Subject: port\r\n\r\nx\r\n");
  EXPECT_EQ(connection.SubmitMessage(message.Path(), "<a@example.test>", "<b@example.test>"), 1);
  connection.Quit();
  EXPECT_EQ(sink.MessageCount(), 1);
}

}  // namespace
}  // namespace tavrel::transport
