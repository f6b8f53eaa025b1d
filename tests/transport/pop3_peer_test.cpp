// Login, STAT, RETR and DELE against Dovecot, with its Maildir as the witness
// of what was deleted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peers/peers.h"
#include "platform/files.h"
#include "transport/mail_connection.h"
#include "transport/support.h"

namespace tavrel::transport {
namespace {

using testing::ReadFile;
using testing::RetrievalFiles;

// Runs MailConnection through POP3 sessions against a Dovecot server and compares replies,
// retrieved bodies and the Maildir's file count with kMessages. For the fixture's tests, SetUp
// starts the server, Login opens a session on it, and a successful retrieval leaves a file that
// the test reads and then removes. What a deletion does depends on how its session ends, so the
// delete test opens several connections in turn, each seeing what the one before it left behind.
// The last test stands outside the fixture and starts its own server on another port.
const char kAddress[] = "127.0.0.24";

// Message numbers start at 1, so kMessages[i] is message i + 1. The lines led by periods must come
// back unstuffed, and the "-ERR" line must be read as body text, not as a refusal.
const std::vector<std::string> kMessages = {
    "Subject: periods\r\n\r\n.leading\r\n..two\r\n.\r\nafter the single period\r\n",
    "Subject: errors\r\n\r\n-ERR inside the body\r\n+OK too\r\n",
    "",  // Dovecot serves an empty file as one empty line
    "Subject: last\r\n\r\nbye\r\n",
};

// A connection that never sends QUIT, so the server never expunges.
class NoQuitConnection : public MailConnection {
 public:
  using MailConnection::MailConnection;

 protected:
  // Returning false before the base call keeps the bytes off the wire and reports a failed send.
  // Only data that begins with QUIT is held back; other commands pass through unchanged.
  bool SocketSend(const void* data, std::size_t size, int timeoutMs) override {
    if (std::string(static_cast<const char*>(data), size).rfind("QUIT", 0) == 0) return false;
    return MailConnection::SocketSend(data, size, timeoutMs);
  }
};

class Pop3PeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVREL_SKIP_WITHOUT_PEERS();
    // A fatal failure in SetUp keeps gtest from running the test body, so the tests can count on a
    // started server.
    ASSERT_TRUE(server.Start(kAddress, 110, "tester", "secret", kMessages)) << server.ServerLog();
  }

  void Login(MailConnection& connection) {
    // A failed ASSERT returns from this helper only, not from the test that called it.
    ASSERT_EQ(connection.ConnectServer(kAddress, "tester", "secret", 1), 1) << connection.replyLine;
  }

  // Only a message that came back whole may be deleted.
  static void Retrieve(MailConnection& connection, std::uint32_t number) {
    const auto path = connection.RetrieveMessage(number);
    ASSERT_TRUE(path.has_value()) << number;
    platform::RemoveFile(*path);
  }

  peers::Pop3Server server;
};

TEST_F(Pop3PeerTest, LoginRightAndWrong) {
  MailConnection wrong{testing::PeerTimeouts()};
  EXPECT_EQ(wrong.ConnectServer(kAddress, "tester", "guess", 1), 0);
  EXPECT_EQ(wrong.replyCode, 0);
  EXPECT_EQ(wrong.replyLine.rfind("-ERR", 0), 0u) << wrong.replyLine;
  EXPECT_FALSE(wrong.IsConnected());

  MailConnection unknown{testing::PeerTimeouts()};
  EXPECT_EQ(unknown.ConnectServer(kAddress, "nobody", "secret", 1), 0);
  EXPECT_EQ(unknown.replyCode, 0);

  MailConnection right{testing::PeerTimeouts()};
  Login(right);
  EXPECT_EQ(right.replyCode, 1);
  EXPECT_EQ(right.replyLine, "+OK Logged in.");
}

TEST_F(Pop3PeerTest, CountAndRetrieveEveryMessage) {
  MailConnection connection{testing::PeerTimeouts()};
  Login(connection);
  ASSERT_EQ(connection.MessageCount(), static_cast<int>(kMessages.size()));
  for (std::size_t i = 0; i < kMessages.size(); ++i) {
    const auto path = connection.RetrieveMessage(static_cast<std::uint32_t>(i + 1));
    ASSERT_TRUE(path.has_value()) << "message " << i + 1 << ": " << connection.replyLine;
    const std::string expected = kMessages[i].empty() ? "\r\n" : kMessages[i];
    EXPECT_EQ(ReadFile(*path), expected) << "message " << i + 1;
    EXPECT_EQ(connection.replyCode, 1);
    EXPECT_EQ(connection.replyLine.rfind("+OK", 0), 0u);
    // Nothing else in the test removes the retrieved file, so each round clears its own.
    platform::RemoveFile(*path);
  }
  // The count again: the replies are still in step after the bodies.
  EXPECT_EQ(connection.MessageCount(), static_cast<int>(kMessages.size()));
}

TEST_F(Pop3PeerTest, UnknownMessageNumbers) {
  MailConnection retr{testing::PeerTimeouts()};
  Login(retr);
  const auto before = RetrievalFiles();
  EXPECT_EQ(retr.RetrieveMessage(99), std::nullopt);
  EXPECT_EQ(retr.replyCode, 0);
  EXPECT_FALSE(retr.IsConnected());
  EXPECT_EQ(RetrievalFiles(), before);

  // A number never retrieved is not sent at all: neither 0 nor one that
  // exists but was not seen.
  for (const std::uint32_t number : {0u, 1u}) {
    MailConnection dele{testing::PeerTimeouts()};
    Login(dele);
    EXPECT_EQ(dele.DeleteMessage(number), 0);
    EXPECT_EQ(dele.replyLine, "+OK Logged in.");
    EXPECT_FALSE(dele.IsConnected());
  }
  EXPECT_EQ(server.MaildirFileCount(), static_cast<int>(kMessages.size()));
}

TEST_F(Pop3PeerTest, DeleteTakesEffectOnlyAtQuit) {
  {
    NoQuitConnection connection{testing::PeerTimeouts()};
    Login(connection);
    Retrieve(connection, 1);
    Retrieve(connection, 2);
    EXPECT_EQ(connection.DeleteMessage(1), 1);
    EXPECT_EQ(connection.DeleteMessage(2), 1);
    connection.Quit();  // QUIT is withheld: the connection just ends
  }
  MailConnection check{testing::PeerTimeouts()};
  Login(check);
  EXPECT_EQ(check.MessageCount(), static_cast<int>(kMessages.size()));
  EXPECT_EQ(server.MaildirFileCount(), static_cast<int>(kMessages.size()));

  Retrieve(check, 1);
  EXPECT_EQ(check.DeleteMessage(1), 1);
  check.Quit();
  EXPECT_EQ(server.MaildirFileCount(), static_cast<int>(kMessages.size()) - 1);
  MailConnection after{testing::PeerTimeouts()};
  Login(after);
  EXPECT_EQ(after.MessageCount(), static_cast<int>(kMessages.size()) - 1);
  const auto first = after.RetrieveMessage(1);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(ReadFile(*first), kMessages[1]);
  platform::RemoveFile(*first);
}

TEST(Pop3PeerPortTest, HostAndPort) {
  TAVREL_SKIP_WITHOUT_PEERS();
  peers::Pop3Server server;
  ASSERT_TRUE(server.Start("127.0.0.25", 1110, "tester", "secret", {"Subject: p\r\n\r\nq\r\n"}))
      << server.ServerLog();
  MailConnection connection{testing::PeerTimeouts()};
  // Without a port the address does not lead to this server on 1110, so the login fails; the same
  // object then connects once the port is named.
  EXPECT_EQ(connection.ConnectServer("127.0.0.25", "tester", "secret", 1), 0);
  ASSERT_EQ(connection.ConnectServer("127.0.0.25:1110", "tester", "secret", 1), 1);
  EXPECT_EQ(connection.MessageCount(), 1);
}

}  // namespace
}  // namespace tavrel::transport
