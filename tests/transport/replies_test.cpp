// The reply judges and the small parsers of server text, as tables.
#include <gtest/gtest.h>

#include <string>

#include "transport/mail_connection.h"
#include "transport/reply_text.h"
#include "transport/server_address.h"
#include "transport/stat_reply.h"

namespace tavrel::transport {
namespace {

// Feeds literal server text to MailConnection's two reply judges and to the parsers for leading
// numbers, STAT counts and server addresses, without opening a connection. The judges return a
// verdict and leave the code and the joined text in replyCode and replyLine, so the tables run
// each row on a new connection. One test reuses a connection on purpose, to see what an empty
// reply does to those fields. The STAT and address parsers return a flag and write through
// references, which are compared only when the flag is true.
struct JudgeRow {
  std::string reply;
  bool positive;
  std::int32_t code;
  std::string line;
};

TEST(ReplyJudgesTest, Smtp) {
  const JudgeRow rows[] = {
      {"220 mail ready\r\n", true, 220, "220 mail ready"},
      {"354 Start mail input\r\n", true, 354, "354 Start mail input"},
      {"421 closing\r\n", false, 421, "421 closing"},
      {"550 no such user\r\n", false, 550, "550 no such user"},
      {"250-first\r\n250 last\r\n", true, 250, "250-first\r\n250 last"},
      {"250\r\n", true, 250, "250"},
      // Garbage is no code at all: never an acceptance, never a refusal.
      {"+OK\r\n", false, 0, "+OK"},
      {"1\r\n", false, 0, "1"},
      {"25", false, 0, "25"},
      {"25 ok\r\n", false, 0, "25 ok"},
      {" 25x", false, 0, " 25x"},
      {"2500 big\r\n", false, 0, "2500 big"},
      {"150 preliminary\r\n", false, 0, "150 preliminary"},
      {"650 beyond\r\n", false, 0, "650 beyond"},
      {"250-first\r\n251 other code\r\n", false, 0, "250-first\r\n251 other code"},
      {"250 first\r\n250 second\r\n", false, 0, "250 first\r\n250 second"},
      {"25a ok\r\n", false, 0, "25a ok"},
      {"220 a\rb\nc\r\n", true, 220, "220 a\rb\nc"},
      {"220 x\r\r\n", true, 220, "220 x\r"},
  };
  for (const JudgeRow& row : rows) {
    MailConnection connection;
    EXPECT_EQ(connection.CheckSmtpReply(row.reply), row.positive) << row.reply;
    EXPECT_EQ(connection.replyCode, row.code) << row.reply;
    EXPECT_EQ(connection.replyLine, row.line);
  }
}

TEST(ReplyJudgesTest, Pop3) {
  const JudgeRow rows[] = {
      {"+OK ready\r\n", true, 1, "+OK ready"},
      {"-ERR no such user\r\n", false, 0, "-ERR no such user"},
      {"-err no such user\r\n", false, 0, "-err no such user"},
      {"+OK see -ERR codes\r\n", false, 0, "+OK see -ERR codes"},
      {"+OK see -eRr\r\n", false, 0, "+OK see -eRr"},
      {"+ok fine\r\n", true, 1, "+ok fine"},
      {"+OK\r\n", true, 1, "+OK"},
      {"whatever\r\n", false, 0, "whatever"},
      {"-ER\r\n", false, 0, "-ER"},
      {"+ ok\r\n", false, 0, "+ ok"},
      {"+OKAY\r\n", false, 0, "+OKAY"},
  };
  for (const JudgeRow& row : rows) {
    MailConnection connection;
    EXPECT_EQ(connection.CheckPop3Reply(row.reply), row.positive) << row.reply;
    EXPECT_EQ(connection.replyCode, row.code) << row.reply;
    EXPECT_EQ(connection.replyLine, row.line);
  }
}

TEST(ReplyJudgesTest, EmptyReplyFailsAndKeepsTheFields) {
  MailConnection connection;
  EXPECT_FALSE(connection.CheckSmtpReply(""));
  EXPECT_EQ(connection.replyCode, 0);
  EXPECT_EQ(connection.replyLine, "");
  // Fills the fields first, so the two empty replies that follow would show if either judge
  // cleared or rewrote them.
  ASSERT_TRUE(connection.CheckSmtpReply("250 ok\r\n"));
  EXPECT_FALSE(connection.CheckSmtpReply(""));
  EXPECT_FALSE(connection.CheckPop3Reply(""));
  EXPECT_EQ(connection.replyCode, 250);
  EXPECT_EQ(connection.replyLine, "250 ok");
}

TEST(ReplyTextTest, LeadingNumberReadsLikeAtoi) {
  // Leading white space and one sign are accepted, and a space after the sign ends the number at
  // 0. Values out of range are held at the 32-bit limits. The lowest one is written as -2147483647
  // - 1 because 2147483648 does not fit in an int.
  const std::pair<std::string, std::int32_t> rows[] = {
      {"", 0},          {"abc", 0},     {"  42x", 42},        {"\t\n7", 7},
      {"-5", -5},       {"+9", 9},      {"- 5", 0},           {"0012", 12},
      {"2147483647", 2147483647},       {"99999999999999999999", 2147483647},
      {"-99999999999999999999", -2147483647 - 1},
  };
  for (const auto& [text, value] : rows) EXPECT_EQ(detail::LeadingNumber(text), value) << text;
}

TEST(StatReplyTest, CountsLikeTheOriginal) {
  struct Row {
    std::string reply;
    bool ok;
    std::int32_t count;
  };
  // The count is the text between the first and the second space: "+OK 12 34 extra" gives 12. With
  // no second space the reply is still accepted, with a count of 0, but an empty field between two
  // spaces is refused.
  const Row rows[] = {
      {"+OK 3 1024\r\n", true, 3},
      {"+OK 0 0\r\n", true, 0},
      {"+OK 3\r\n", true, 0},       // no space after the count: no count
      {"+OK  3 10\r\n", false, 0},  // two spaces: refused
      {"+OK 12 34 extra\r\n", true, 12},
      {"+OK x 1\r\n", true, 0},
      {"+OK\r\n", true, 0},
      {"+OK", true, 0},
      {"+OK \t7\t 1\r\n", true, 7},
  };
  for (const Row& row : rows) {
    // No row expects -99, so an accepted reply that left count unwritten would fail the
    // comparison.
    std::int32_t count = -99;
    EXPECT_EQ(detail::ParseStatCount(row.reply, count), row.ok) << row.reply;
    if (row.ok) {
      EXPECT_EQ(count, row.count) << row.reply;
    }
  }
}

TEST(ServerAddressTest, HostAndPort) {
  struct Row {
    std::string server;
    bool ok;
    std::string host;
    std::uint16_t port;
  };
  // A port must be all digits and lie between 1 and 65535; "025" is read as decimal 25, and 65536
  // is refused rather than wrapped to 0 in 16 bits. A second colon, an empty host or an empty port
  // is refused too.
  const Row rows[] = {
      {"mail.example.com", true, "mail.example.com", 25},
      {"127.0.0.2", true, "127.0.0.2", 25},
      {"127.0.0.2:2525", true, "127.0.0.2", 2525},
      {"host:1", true, "host", 1},
      {"host:65535", true, "host", 65535},
      {"host:025", true, "host", 25},
      {"host:0", false, "", 0},
      {"host:65536", false, "", 0},
      {"host:", false, "", 0},
      {"host:25x", false, "", 0},
      {"host: 25", false, "", 0},
      {"host:-1", false, "", 0},
      {"host:123456", false, "", 0},
      {"a:b:25", false, "", 0},
      {":25", false, "", 0},
      {"", false, "", 0},
  };
  for (const Row& row : rows) {
    std::string host;
    std::uint16_t port = 0;
    // The 25 passed here is the default port, which the rows without a colon expect back.
    EXPECT_EQ(detail::SplitServerAddress(row.server, 25, host, port), row.ok) << row.server;
    if (row.ok) {
      EXPECT_EQ(host, row.host);
      EXPECT_EQ(port, row.port) << row.server;
    }
  }
}

}  // namespace
}  // namespace tavrel::transport
