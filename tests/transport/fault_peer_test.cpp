// Against a scripted server: replies cut and joined oddly, refusals at every
// step, broken connections, silence and floods. The server's log of what it
// received shows what was and was not sent.
#include <gtest/gtest.h>

#include <string>

#include "peers/peers.h"
#include "platform/sysinfo.h"
#include "transport/mail_connection.h"
#include "transport/support.h"

namespace tavrel::transport {
namespace {

using testing::RetrievalFiles;
using testing::TempMessage;

// Plays MailConnection over real loopback sockets against peers::FaultServer, which follows a
// script of steps such as send, recv, sleep and hang. A newline in the C++ string ends a step,
// while the doubly escaped line ends inside a send are the ones that go on the wire. Tests join a
// ready-made opening to the steps of one fault, run the client with short time-outs, and compare
// its result and reply fields with what Received reports. The client has to be finished, by a
// failure or by Quit, before a log that should contain QUIT is read.
const char kAddress[] = "127.0.0.26";

// The opening of an SMTP script up to a ready connection.
const std::string kSmtpReady = "send 220 ready\\r\\n\nrecv\nsend 250 hello\\r\\n\n";
// Three sends and two receives: the greeting, then the answers to USER and PASS. Steps added
// behind it begin with the recv for the next command.
const std::string kPop3Ready =
    "send +OK ready\\r\\n\nrecv\nsend +OK\\r\\n\nrecv\nsend +OK in\\r\\n\n";

// The server's log contains HELO with this machine's own name, so the expected text has to be
// built at run time.
std::string Helo() {
  std::string name;
  platform::ComputerName(name);
  return "HELO " + name + "\r\n";
}

// A single server and client for tests with one session. Tests that loop over scripts create a
// fresh pair for each row, so that the log and the reply fields start empty.
class FaultPeerTest : public ::testing::Test {
 protected:
  void SetUp() override { TAVREL_SKIP_WITHOUT_PEERS(); }

  void Start(const std::string& script, std::uint16_t port = 25) {
    ASSERT_TRUE(server.Start(kAddress, port, script));
  }

  peers::FaultServer server;
  // Declared after the server and therefore destroyed before it, so a connection still open at the
  // end of a test is taken down while the server exists.
  MailConnection connection{testing::ShortTimeouts()};
};

TEST_F(FaultPeerTest, RepliesSplitOverWritesAreWhole) {
  Start(
      "send 220 mail\nsleep 0.2\nsend  ready\\r\\n\nrecv\n"
      "send 250-first\\r\\n\nsleep 0.2\nsend 250-second\\r\\n250 last\\r\\n\n");
  ASSERT_EQ(connection.ConnectServer(kAddress, "", "", 0), 1);
  EXPECT_EQ(connection.replyCode, 250);
  EXPECT_EQ(connection.replyLine, "250-first\r\n250-second\r\n250 last");
  connection.Quit();
  EXPECT_EQ(server.Received(1), Helo() + "QUIT\r\n");
}

TEST_F(FaultPeerTest, SmtpRefusalAtEachStep) {
  struct Row {
    std::string script;
    std::int32_t code;
    std::string received;  // after HELO
  };
  // The data already ends in CR LF, and the end of data adds another before its period, which is
  // why the last row expects an empty line there.
  const std::string data = "Subject: x\r\n\r\nbody\r\n";
  const Row rows[] = {
      {"send 451 try later\\r\\n\n", 451, "MAIL FROM:<a@x.test>\r\nQUIT\r\n"},
      {"send 250 ok\\r\\n\nrecv\nsend 550 no such user\\r\\n\n", 550,
       "MAIL FROM:<a@x.test>\r\nRCPT TO:<b@y.test>\r\nQUIT\r\n"},
      {"send 250 ok\\r\\n\nrecv\nsend 250 ok\\r\\n\nrecv\nsend 554 no\\r\\n\n", 554,
       "MAIL FROM:<a@x.test>\r\nRCPT TO:<b@y.test>\r\nDATA\r\nQUIT\r\n"},
      {"send 250 ok\\r\\n\nrecv\nsend 250 ok\\r\\n\nrecv\nsend 354 go\\r\\n\nrecvdata\n"
       "send 552 too big\\r\\n\n",
       552, "MAIL FROM:<a@x.test>\r\nRCPT TO:<b@y.test>\r\nDATA\r\n" + data + "\r\n.\r\nQUIT\r\n"},
  };
  for (const Row& row : rows) {
    peers::FaultServer fault;
    // The added recv takes MAIL, so each row's script begins with the answer to MAIL and goes on
    // to the step that is refused. The data needs recvdata, since it is more than a single command
    // line.
    ASSERT_TRUE(fault.Start(kAddress, 25, kSmtpReady + "recv\n" + row.script));
    MailConnection client{testing::ShortTimeouts()};
    ASSERT_EQ(client.ConnectServer(kAddress, "", "", 0), 1);
    TempMessage message(data);
    EXPECT_EQ(client.SubmitMessage(message.Path(), "<a@x.test>", "<b@y.test>"), 0);
    EXPECT_EQ(client.replyCode, row.code);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(fault.Received(1), Helo() + row.received);
  }
}

TEST_F(FaultPeerTest, SmtpOpeningRefused) {
  for (const std::string greeting : {"421 busy", "554 go away"}) {
    peers::FaultServer fault;
    ASSERT_TRUE(fault.Start(kAddress, 25, "send " + greeting + "\\r\\n\n"));
    MailConnection client{testing::ShortTimeouts()};
    EXPECT_EQ(client.ConnectServer(kAddress, "", "", 0), 0);
    EXPECT_EQ(client.replyLine, greeting);
    EXPECT_EQ(fault.Received(1), "");  // no HELO, no QUIT
  }
  Start("send 220 ok\\r\\n\nrecv\nsend 501 bad\\r\\n\n");
  EXPECT_EQ(connection.ConnectServer(kAddress, "", "", 0), 0);
  EXPECT_EQ(connection.replyCode, 501);
  // HELO was sent and answered with 501, and the connection closes without QUIT, as it does for a
  // refused greeting.
  EXPECT_EQ(server.Received(1), Helo());
}

// A reply that answers no command leaves the server's state unknown: the
// call fails, nothing more is sent (no RSET, no data, no QUIT), and it is
// never taken for a refusal or an acceptance.
TEST_F(FaultPeerTest, SmtpRepliesThatAnswerNoCommand) {
  const struct {
    const char* what;
    std::string script;  // after HELO's reply
    std::string received;  // after HELO
  } rows[] = {
      {"two digits to RCPT TO", "recv\nsend 250 ok\\r\\n\nrecv\nsend 25 ok\\r\\n\n",
       "MAIL FROM:<a@x.test>\r\nRCPT TO:<b@y.test>\r\n"},
      {"250 to DATA", "recv\nsend 250 ok\\r\\n\nrecv\nsend 250 ok\\r\\n\nrecv\nsend 250 go on\\r\\n\n",
       "MAIL FROM:<a@x.test>\r\nRCPT TO:<b@y.test>\r\nDATA\r\n"},
      {"a reply before its command", "recv\nsend 250 ok\\r\\n250 ok\\r\\n\n", "MAIL FROM:<a@x.test>\r\n"},
      {"codes change between lines", "recv\nsend 250-ok\\r\\n550 no\\r\\n\n", "MAIL FROM:<a@x.test>\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    peers::FaultServer fault;
    ASSERT_TRUE(fault.Start(kAddress, 25, kSmtpReady + row.script));
    MailConnection client{testing::ShortTimeouts()};
    ASSERT_EQ(client.ConnectServer(kAddress, "", "", 0), 1);
    std::size_t refused = 99;
    EXPECT_EQ(client.SubmitMemoryMessageTo("Subject: x\r\n\r\nbody\r\n", "<a@x.test>", {"<b@y.test>"},
                                           refused),
              MailConnection::Submission::kFailed);
    EXPECT_EQ(refused, 99u) << "no refused recipient";
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(fault.Received(1), Helo() + row.received);
  }
}

// A stray POP3 reply would shift every later answer by one, so that a
// Delete marks another message: the next command is not sent at all. A
// status that is neither +OK nor -ERR is no go-ahead.
TEST_F(FaultPeerTest, Pop3RepliesThatAnswerNoCommand) {
  Start(kPop3Ready + "recv\nsend +OK 2 20\\r\\n+OK stray\\r\\n\n", 110);
  ASSERT_EQ(connection.ConnectServer(kAddress, "u", "p", 1), 1);
  EXPECT_EQ(connection.MessageCount(), 2);
  EXPECT_EQ(connection.RetrieveMessage(1), std::nullopt);
  EXPECT_FALSE(connection.IsConnected());
  EXPECT_EQ(server.Received(1), "USER u\r\nPASS p\r\nSTAT\r\n");

  peers::FaultServer retr;
  ASSERT_TRUE(retr.Start(kAddress, 2110,
                         kPop3Ready + "recv\nsend + ok\\r\\nSubject: x\\r\\n\\r\\nbody\\r\\n.\\r\\n\n"));
  MailConnection client{testing::ShortTimeouts()};
  ASSERT_EQ(client.ConnectServer(std::string(kAddress) + ":2110", "u", "p", 1), 1);
  const auto before = RetrievalFiles();
  EXPECT_EQ(client.RetrieveMessage(1), std::nullopt);
  EXPECT_EQ(client.DeleteMessage(1), 0);
  EXPECT_EQ(RetrievalFiles(), before);
  EXPECT_EQ(retr.Received(1), "USER u\r\nPASS p\r\nRETR 1\r\n");
}

// Every connect that fails says why, plain or secure. On the ports where
// TLS from the first byte is the custom, a server that stays silent (it
// waits for a ClientHello) or sends a TLS record means the other form was
// meant; elsewhere a silent server is a time-out.
TEST_F(FaultPeerTest, EveryFailedConnectSaysWhy) {
  const struct {
    const char* what;
    std::string script;  // empty: nothing listens
    std::uint16_t port;
    std::string server;
    int pop3;
    ConnectFault fault;
  } rows[] = {
      {"nothing listens", "", 0, std::string(kAddress) + ":2599", 0, ConnectFault::ConnectRefused},
      {"no such host", "", 0, "nosuchhost.invalid", 0, ConnectFault::NoSuchHost},
      {"silent on 465", "hang\n", 465, "smtp+starttls://127.0.0.26:465", 0,
       ConnectFault::ImplicitTlsExpected},
      {"silent on 465, plain", "hang\n", 465, "127.0.0.26:465", 0, ConnectFault::ImplicitTlsExpected},
      {"silent on 995", "hang\n", 995, "pop3+stls://127.0.0.26:995", 1,
       ConnectFault::ImplicitTlsExpected},
      {"silent on 995, plain", "hang\n", 995, "127.0.0.26:995", 1, ConnectFault::ImplicitTlsExpected},
      {"a TLS record first", "send \\x16\\x03\\x03\\x00\\x02\\x02\\x28\nhang\n", 2465,
       "smtp+starttls://127.0.0.26:2465", 0, ConnectFault::ImplicitTlsExpected},
      {"a TLS alert first", "send \\x15\\x03\\x01\\x00\\x02\\x02\\x28\nhang\n", 2995,
       "127.0.0.26:2995", 1, ConnectFault::ImplicitTlsExpected},
      {"silent elsewhere", "hang\n", 25, "127.0.0.26", 0, ConnectFault::ReplyTimedOut},
      {"closed at once", "close\n", 25, "127.0.0.26", 0, ConnectFault::ConnectionLost},
      {"greeting refused", "send 554 no service\\r\\n\n", 25, "127.0.0.26", 0,
       ConnectFault::ServerRefused},
      {"garbage greeting", "send hello\\r\\n\n", 25, "127.0.0.26", 0, ConnectFault::ProtocolError},
      {"password refused", "send +OK\\r\\n\nrecv\nsend +OK\\r\\n\nrecv\nsend -ERR no\\r\\n\n", 110,
       "127.0.0.26", 1, ConnectFault::AuthRefused},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    peers::FaultServer fault;
    if (!row.script.empty()) {
      ASSERT_TRUE(fault.Start(kAddress, row.port, row.script));
    }
    MailConnection client{testing::ShortTimeouts()};
    EXPECT_EQ(client.ConnectServer(row.server, row.pop3 ? "u" : "", row.pop3 ? "p" : "", row.pop3), 0);
    EXPECT_EQ(client.connectFault, row.fault);
    EXPECT_FALSE(client.IsConnected());
  }
  // No route to the network: at once in a test's own network namespace, or
  // after the connect time-out where some route swallows the packets.
  MailConnection client{testing::ShortTimeouts()};
  EXPECT_EQ(client.ConnectServer("10.255.255.1", "", "", 0), 0);
  EXPECT_TRUE(client.connectFault == ConnectFault::Unreachable ||
              client.connectFault == ConnectFault::ConnectTimedOut);
}

TEST_F(FaultPeerTest, StatCounts) {
  struct Row {
    std::string reply;
    int count;
  };
  const Row rows[] = {{"+OK 3 300", 3}, {"+OK 3", 0}, {"+OK  3", -1}, {"+OK 0 0", 0}, {"-ERR locked", -1}};
  for (const Row& row : rows) {
    peers::FaultServer fault;
    ASSERT_TRUE(fault.Start(kAddress, 110, kPop3Ready + "recv\nsend " + row.reply + "\\r\\n\n"));
    MailConnection client{testing::ShortTimeouts()};
    ASSERT_EQ(client.ConnectServer(kAddress, "u", "p", 1), 1);
    EXPECT_EQ(client.MessageCount(), row.count) << row.reply;
    EXPECT_EQ(client.IsConnected(), row.count >= 0);
    client.Quit();
    // Rows with a count of -1 have already sent QUIT from within MessageCount, and Quit does
    // nothing on a closed connection. The log therefore ends with a single QUIT in every row.
    EXPECT_EQ(fault.Received(1), "USER u\r\nPASS p\r\nSTAT\r\nQUIT\r\n");
  }
}

TEST_F(FaultPeerTest, RetrievalCutOffDeletesItsFile) {
  Start(kPop3Ready + "recv\nsend +OK 5000 octets\\r\\nSubject: cut\\r\\n\\r\\n..half a line\nclose\n", 110);
  ASSERT_EQ(connection.ConnectServer(kAddress, "u", "p", 1), 1);
  // The file list is taken after login and before RETR, so the comparison concerns this retrieval.
  // The server closes in the middle of a stuffed line, far short of the 5000 octets it announced.
  const auto before = RetrievalFiles();
  EXPECT_EQ(connection.RetrieveMessage(1), std::nullopt);
  EXPECT_FALSE(connection.IsConnected());
  EXPECT_EQ(RetrievalFiles(), before);
  // rfind with position 0 tests for a prefix. What comes after RETR is left open, because the
  // server has closed its side by then.
  EXPECT_EQ(server.Received(1).rfind("USER u\r\nPASS p\r\nRETR 1\r\n", 0), 0u);
}

TEST_F(FaultPeerTest, StatusAndBodyInOddPieces) {
  // The pauses split the status line, the CR from the LF of the text line, and the CR from the LF
  // of the end line. The first text bytes also share a write with the end of the status line.
  Start(kPop3Ready +
            "recv\nsend +OK 9\nsleep 0.1\nsend  octets\\r\\n..a\\r\nsleep 0.1\n"
            "send \\n.\\r\nsleep 0.1\nsend \\n\n",
        110);
  ASSERT_EQ(connection.ConnectServer(kAddress, "u", "p", 1), 1);
  const auto path = connection.RetrieveMessage(1);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(testing::ReadFile(*path), ".a\r\n");
  EXPECT_EQ(connection.replyLine, "+OK 9 octets");
  platform::RemoveFile(*path);
}

TEST_F(FaultPeerTest, LineBreaksInValuesAreNotSent) {
  // A line break in a POP3 login is refused before the connection is made.
  const std::pair<std::string, std::string> rows[] = {
      {"u\r\nDELE 1", "p"}, {"u\n", "p"}, {"u", "p\rX"}, {"u", "p\r\nDELE 1"}};
  peers::FaultServer fault;
  ASSERT_TRUE(fault.Start(kAddress, 110, kPop3Ready));
  for (const auto& [user, password] : rows) {
    MailConnection client{testing::ShortTimeouts()};
    EXPECT_EQ(client.ConnectServer(kAddress, user, password, 1), 0);
    EXPECT_EQ(client.connectFault, ConnectFault::LineBreakInLogin);
  }
  EXPECT_FALSE(fault.Accepted(1)) << "no connection was made";
  Start(kSmtpReady);
  ASSERT_EQ(connection.ConnectServer(kAddress, "", "", 0), 1);
  TempMessage message("x\r\n");
  EXPECT_EQ(connection.SubmitMessage(message.Path(), "<a@x>\r\nRCPT TO:<c@z>", "<b@y>"), 0);
  EXPECT_EQ(server.Received(1), Helo() + "QUIT\r\n");
}

TEST_F(FaultPeerTest, SilentServersTimeOut) {
  const std::string scripts[] = {
      "hang\n",                       // no greeting
      "send 220 ok\\r\\n\nhang\n",    // no reply to HELO
      "send 220 ok\\r\\n\nrecv\nsend 250-more is coming\\r\\n\nhang\n",
  };
  for (const std::string& script : scripts) {
    peers::FaultServer fault;
    ASSERT_TRUE(fault.Start(kAddress, 25, script));
    MailConnection client{testing::ShortTimeouts()};
    EXPECT_EQ(client.ConnectServer(kAddress, "", "", 0), 0);
  }
  // Silent after the end of the data.
  Start(kSmtpReady + "recv\nsend 250 ok\\r\\n\nrecv\nsend 250 ok\\r\\n\nrecv\nsend 354 go\\r\\n\nrecvdata\nhang\n");
  ASSERT_EQ(connection.ConnectServer(kAddress, "", "", 0), 1);
  TempMessage message("x\r\n");
  EXPECT_EQ(connection.SubmitMessage(message.Path(), "<a@x>", "<b@y>"), 0);
  // The wait for the final answer ran out, so the last whole reply is still the 354 to DATA. The
  // call reports failure although the server has received the complete message.
  EXPECT_EQ(connection.replyCode, 354);
}

TEST_F(FaultPeerTest, FloodOverTheReplyCap) {
  // The flood has no line end, so waiting for one would never finish; the size limit has to stop
  // the read.
  Start("fill 70000 x\nhang\n");
  EXPECT_EQ(connection.ConnectServer(kAddress, "", "", 0), 0);
  EXPECT_EQ(connection.replyLine, "");
  EXPECT_EQ(connection.replyCode, 0);

  peers::FaultServer lines;
  std::string script = "send 220 ok\\r\\n\nrecv\n";
  // Each line is short, but 800 lines of 96 bytes make 76800, so the limit must count the whole
  // reply and not each line. The greeting stays in replyLine because this reply is not accepted.
  for (int i = 0; i < 800; ++i) script += "send 250-" + std::string(90, 'y') + "\\r\\n\n";
  // A second loopback address lets this server use port 25 while the first one is still holding it
  // on the other.
  ASSERT_TRUE(lines.Start("127.0.0.27", 25, script + "send 250 end\\r\\n\n"));
  MailConnection client{testing::ShortTimeouts()};
  EXPECT_EQ(client.ConnectServer("127.0.0.27", "", "", 0), 0);
  EXPECT_EQ(client.replyLine, "220 ok");
}

TEST_F(FaultPeerTest, HostAndPort) {
  Start(kSmtpReady, 2626);
  // Nothing is started on port 2627, so this attempt fails, and the same object must then be able
  // to connect to 2626.
  EXPECT_EQ(connection.ConnectServer(std::string(kAddress) + ":2627", "", "", 0), 0);
  ASSERT_EQ(connection.ConnectServer(std::string(kAddress) + ":2626", "", "", 0), 1);
  EXPECT_EQ(connection.replyLine, "250 hello");
}

}  // namespace
}  // namespace tavrel::transport

namespace tavrel::transport {
namespace {

// A script step list that sends text one byte at a time with a pause
// between bytes shorter than the time-out.
std::string Dribble(const std::string& text, const char* pause) {
  std::string script;
  for (const char c : text) {
    script += "send ";
    // CR and LF are written as escapes because a raw newline would end the step in the script.
    script += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    script += "\nsleep ";
    script += pause;
    script += "\n";
  }
  return script;
}

// A byte every 0.2 s never lets a single wait of 0.5 s run out, yet the
// whole reply, and a message at that rate, must not take for ever.
TEST_F(FaultPeerTest, DribblingServersRunIntoTheWholeReplyAndRateLimits) {
  // The greeting has 21 bytes, so at 0.2 s each it needs over 4 s although no single gap reaches
  // the time-out.
  Start(Dribble("220 a slow greeting\r\n", "0.2"), 2526);
  const std::string slow = std::string(kAddress) + ":2526";
  EXPECT_EQ(connection.ConnectServer(slow, "", "", 0), 0);
  server.Stop();

  peers::FaultServer retr;
  ASSERT_TRUE(retr.Start(kAddress, 2527,
                         kPop3Ready + "recv\nsend +OK\\r\\n\n" +
                             Dribble("Subject: slow\r\n\r\nbody\r\n.\r\n", "0.2")));
  MailConnection receiving{testing::ShortTimeouts()};
  ASSERT_EQ(receiving.ConnectServer(std::string(kAddress) + ":2527", "u", "p", 1), 1);
  // The status line came in one write, so what fails here is the text, 26 bytes spread over about
  // 5 s.
  EXPECT_FALSE(receiving.RetrieveMessage(1).has_value());

  // A transfer longer than a window is fine while each window carries
  // enough: the windows follow one another.
  std::string steady = kPop3Ready + "recv\nsend +OK\\r\\n\nsend Subject: ok\\r\\n\\r\\n\n";
  // Each round pauses for less than the time-out and then brings 100002 bytes. The 100000 bytes
  // without a line end are accepted here, while 70000 were too many for a reply: the reply limit
  // does not apply to message text.
  for (int i = 0; i < 4; ++i) steady += "sleep 0.3\nfill 100000 x\nsend \\r\\n\n";
  steady += "send .\\r\\n\n";
  peers::FaultServer paced;
  ASSERT_TRUE(paced.Start(kAddress, 2528, steady));
  MailConnection patient{testing::ShortTimeouts()};
  ASSERT_EQ(patient.ConnectServer(std::string(kAddress) + ":2528", "u", "p", 1), 1);
  const auto path = patient.RetrieveMessage(1);
  ASSERT_TRUE(path.has_value());
  // The header line and the empty line make 11 + 2 + 2 = 15 bytes, and four rounds add 400008, so
  // 400023 in all. The end line is not stored.
  EXPECT_EQ(testing::ReadFile(*path).size(), 15u + 4 * 100002u);
  platform::RemoveFile(*path);
}

}  // namespace
}  // namespace tavrel::transport
