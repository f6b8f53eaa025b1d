// Servers that go away, talk nonsense, flood or fall silent at every step of
// SMTP and POP3. Whatever the step, the host gets its documented failure,
// the component goes idle, nothing of its own is left in the temporary
// directory, the next connection to a working server works, and Done leaves
// the directory as it was before Init.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "fault_support.h"
#include "peers/peers.h"

namespace tavrel::testing {
namespace {

// Each role has its own loopback address, so a faulty server can listen on port 25 or 110 while
// the fixture's good servers hold the same ports for the whole test.
const char kGoodSmtp[] = "127.0.0.100";
const char kGoodPop3[] = "127.0.0.101";
const char kFaulty[] = "127.0.0.102";
const char kSigpipe[] = "127.0.0.103";

const std::size_t kTenMegabytes = 10 * 1024 * 1024;

// The connection's steps up to the one that fails, server side.
const std::string kMailOk = SmtpReady() + "recv\nsend 250 sender ok\\r\\n\n";
// Each script extends the one before it, so the order of these definitions matters: strings at
// namespace scope are initialised from top to bottom, and one used before its definition would
// still be empty.
const std::string kRcptOk = kMailOk + "recv\nsend 250 recipient ok\\r\\n\n";
const std::string kDataOk = kRcptOk + "recv\nsend 354 go ahead\\r\\n\n";

struct SmtpCase {
  const char* what;
  std::string script;
  bool connects;  // false: ConnectForSending gives 0 and says why
  const char* said = nullptr;  // what a failed connect says
};

// What a connect that fails says, by the way the server failed.
const char kLost[] = "Соединение с сервером прервано (Ошибка сетевой подсистемы)!";
const char kGarbled[] = "Сервер прислал ответ, не соответствующий протоколу (Ошибка сетевой подсистемы)!";
const char kSilent[] = "Сервер не ответил за отведенное время (Ошибка сетевой подсистемы)!";

const std::string kMessage = "Subject: one\r\n\r\nbody of one\r\n";
// In a script, recv waits for the client's command before the next reply goes out. The doubled
// backslashes leave \r\n as text for the script to interpret, while a real newline ends a script
// line.
const std::string kLogin =
    "send +OK ready\\r\\n\nrecv\nsend +OK user\\r\\n\nrecv\nsend +OK pass\\r\\n\n";
const std::string kStatOk = kLogin + "recv\nsend +OK 1 " + std::to_string(kMessage.size()) + "\\r\\n\n";
// The message ends with CR LF, so the "." stands alone on its line, which is how POP3 marks the
// end of a RETR reply. STAT above announces the same message: one, of 29 bytes.
const std::string kRetrOk = kStatOk + "recv\nsend +OK message\\r\\n" + Quoted(kMessage) + ".\\r\\n\n";

// A message cut off by the server inside its base64 attachment.
const std::string kMultipartStart =
    "Subject: two\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
    "--b\r\nContent-Type: text/plain\r\n\r\nthe text\r\n"
    "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment; filename=cut.bin\r\n\r\n";

// The host's call that is expected to fail, not the POP3 command. A fault after RETR counts as
// Select, because SelectMessages itself fetches the messages.
enum class Pop3Step { Connect, Select, Delete };

struct Pop3Case {
  const char* what;
  std::string script;
  Pop3Step fails;
  std::vector<std::string> reports;
};

// Runs one faulty session against a fresh component, then proves the
// component still works against a good server and cleans up after itself.
class DroppedConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVREL_START_PEER(smtp_.Start(kGoodSmtp, 25), "aiosmtpd");
    TAVREL_START_PEER(pop3_.Start(kGoodPop3, 110, Pop3Serving(kMessage)), "the scripted server");
    // A megabyte makes "mid-data" really be in the middle of the data.
    attachment_ = attachmentFolder_.Path() + "/big.bin";
    ASSERT_TRUE(WriteFile(attachment_, Repeat("0123456789abcdef", 65536)));
  }

  // Call this straight after the failure, with the component still alive and before the next
  // connection. The tests make no Disconnect call first, so the failed call itself must have
  // brought the mode back to 0 and removed its files.
  void ExpectIdleAndClean(Component& c, const SeededFolder& temp) {
    EXPECT_EQ(ModeOf(c), 0);
    EXPECT_EQ(temp.Leftovers(), std::vector<std::string>{}) << "after Disconnect";
  }

  void ExpectSendingWorks(Component& c) {
    // The sink serves all rows of a test, so the count is compared with its value before this
    // message and not with 1.
    const int before = smtp_.MessageCount();
    const Outcome connected = Call(c, "ConnectForSending", {kGoodSmtp});
    ASSERT_EQ(connected.value, 1) << "the next connect";
    ASSERT_TRUE(CreateMessage(c, "after the fault", "still working"));
    EXPECT_EQ(c.Call("Send"), S_OK);
    EXPECT_EQ(c.TakeReports(), std::vector<std::string>{});
    EXPECT_EQ(smtp_.MessageCount(), before + 1);
    c.Call("Disconnect");
  }

  void ExpectReceivingWorks(Component& c) {
    ASSERT_EQ(Call(c, "ConnectForReply", {kGoodPop3, "tester", "secret"}).value, 1)
        << "the next connect";
    EXPECT_EQ(Call(c, "SelectMessages").value, 1);
    EXPECT_EQ(Call(c, "GetMessage").value, 1);
    EXPECT_EQ(TextOf(c, "SubjectMessage"), "one");
    EXPECT_EQ(c.TakeReports(), std::vector<std::string>{});
    c.Call("Disconnect");
  }

  peers::SmtpSink smtp_;
  peers::FaultServer pop3_;
  // Kept apart from the SeededFolder of each row, so the test's own attachments do not show up
  // among the files the component is checked for.
  peers::TempFolder attachmentFolder_;
  std::string attachment_;
};

TEST_F(DroppedConnection, EverySmtpStep) {
  const std::vector<SmtpCase> cases = {
      {"closed before the greeting", "close\n", false, kLost},
      {"greeting is garbage", "send hello? \\xFF\\xFE\\x01\\r\\n\n", false, kGarbled},
      {"greeting is a 10 MB line", "fill " + std::to_string(kTenMegabytes) + " 2\nhang\n", false, kGarbled},
      {"silent instead of greeting", "hang\n", false, kSilent},
      {"closed after HELO", "send 220 scripted\\r\\n\nrecv\nclose\n", false, kLost},
      {"silent after HELO", "send 220 scripted\\r\\n\nrecv\nhang\n", false, kSilent},
      {"closed after MAIL FROM", SmtpReady() + "recv\nclose\n", true},
      {"MAIL FROM answered with garbage", SmtpReady() + "recv\nsend what?\\r\\n\n", true},
      {"closed after RCPT TO", kMailOk + "recv\nclose\n", true},
      {"RCPT TO answered with a 10 MB line",
       kMailOk + "recv\nfill " + std::to_string(kTenMegabytes) + " 2\nhang\n", true},
      {"silent after RCPT TO", kMailOk + "recv\nhang\n", true},
      // Garbage is no refusal: the network message, never "refused the recipient".
      {"RCPT TO answered with two digits", kMailOk + "recv\nsend 25 ok\\r\\n\n", true},
      {"DATA answered with 250", kRcptOk + "recv\nsend 250 go on\\r\\n\n", true},
      {"a reply before its command", kMailOk + "recv\nsend 250 ok\\r\\n250 ok\\r\\n\n", true},
      {"closed after DATA", kRcptOk + "recv\nclose\n", true},
      {"closed in the middle of the data", kDataOk + "recv\nclose\n", true},
      {"closed after the end of data", kDataOk + "recvdata\nclose\n", true},
      {"silent after the end of data", kDataOk + "recvdata\nhang\n", true},
  };
  for (const SmtpCase& row : cases) {
    SCOPED_TRACE(row.what);
    peers::FaultServer faulty;
    ASSERT_TRUE(faulty.Start(kFaulty, 25, row.script));
    SeededFolder temp;
    const auto before = temp.Listing();
    {
      TempDirFor env(temp.Path());
      auto c = std::make_unique<Component>();
      UseShortTimeouts(*c);
      const Outcome connected = Call(*c, "ConnectForSending", {kFaulty});
      EXPECT_EQ(connected.hr, S_OK);
      EXPECT_EQ(connected.value, row.connects ? 1 : 0);
      if (row.connects) {
        ASSERT_TRUE(CreateMessage(*c, "faulty", "text", {attachment_}));
        EXPECT_EQ(c->Call("Send"), E_FAIL);
      }
      EXPECT_EQ(c->TakeReports(),
                std::vector<std::string>{row.connects ? std::string(kNetwork) : std::string(row.said)});
      ExpectIdleAndClean(*c, temp);
      ExpectSendingWorks(*c);
      c.reset();
    }
    EXPECT_EQ(temp.Listing(), before) << "Done leaves the folder as before Init";
  }
}

TEST_F(DroppedConnection, EveryPop3Step) {
  const std::string tenMegabytes = "fill " + std::to_string(kTenMegabytes) + " +\nhang\n";
  const std::vector<Pop3Case> cases = {
      {"closed before the greeting", "close\n", Pop3Step::Connect, {kLost}},
      {"closed after USER", "send +OK ready\\r\\n\nrecv\nclose\n", Pop3Step::Connect, {kLost}},
      // A NUL ends a reply's text, as it always did: nothing is left of it.
      {"USER answered with NUL bytes only", "send +OK ready\\r\\n\nrecv\nsend \\x00\\x00\\x00\\r\\n\n",
       Pop3Step::Connect, {kLost}},
      {"USER answered with a 10 MB line", "send +OK ready\\r\\n\nrecv\n" + tenMegabytes,
       Pop3Step::Connect, {kGarbled}},
      {"closed after PASS", "send +OK ready\\r\\n\nrecv\nsend +OK user\\r\\n\nrecv\nclose\n",
       Pop3Step::Connect, {kLost}},
      {"silent after PASS", "send +OK ready\\r\\n\nrecv\nsend +OK user\\r\\n\nrecv\nhang\n",
       Pop3Step::Connect, {kSilent}},
      // A failed STAT is a silent failure of SelectMessages.
      {"closed after STAT", kLogin + "recv\nclose\n", Pop3Step::Select, {}},
      {"silent after STAT", kLogin + "recv\nhang\n", Pop3Step::Select, {}},
      {"STAT answered with a 10 MB line", kLogin + "recv\n" + tenMegabytes, Pop3Step::Select, {}},
      {"closed after RETR", kStatOk + "recv\nclose\n", Pop3Step::Select, {kCannotReceive}},
      {"RETR status is garbage without a line end",
       kStatOk + "recv\nsend \\xFF\\xFE\\x01garbage\nsleep 0.2\nclose\n", Pop3Step::Select,
       {kCannotReceive}},
      {"RETR status is a 10 MB line", kStatOk + "recv\n" + tenMegabytes, Pop3Step::Select,
       {kCannotReceive}},
      {"closed in the middle of the message",
       kStatOk + "recv\nsend +OK message\\r\\nSubject: one\\r\\n\\r\\nbo\nclose\n", Pop3Step::Select,
       {kCannotReceive}},
      {"silent in the middle of the message",
       kStatOk + "recv\nsend +OK message\\r\\nSubject: one\\r\\n\\r\\nbo\nhang\n", Pop3Step::Select,
       {kCannotReceive}},
      // The first message's folder is complete when the second is lost.
      {"closed in the second message",
       kLogin + "recv\nsend +OK 2 60\\r\\n\nrecv\nsend +OK message\\r\\n" + Quoted(kMessage) +
           ".\\r\\n\nrecv\nsend +OK message\\r\\nSubject: two\\r\\n\\r\\nbo\nclose\n",
       Pop3Step::Select, {kCannotReceive}},
      // The connection drops inside a part of a multipart message.
      {"closed inside an attachment",
       kStatOk + "recv\nsend +OK message\r\n" + Quoted(kMultipartStart) + "AAAA\r\nAA\nclose\n",
       Pop3Step::Select, {kCannotReceive}},
      {"closed inside a part header",
       kStatOk + "recv\nsend +OK message\r\n" +
           Quoted("Subject: two\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Ty") +
           "\nclose\n",
       Pop3Step::Select, {kCannotReceive}},
      {"silent inside an attachment",
       kStatOk + "recv\nsend +OK message\r\n" + Quoted(kMultipartStart) + "AAAA\r\n\nhang\n",
       Pop3Step::Select, {kCannotReceive}},
      {"RETR answered with \"+ ok\"", kStatOk + "recv\nsend + ok\\r\\n" + Quoted(kMessage) + ".\\r\\n\n",
       Pop3Step::Select, {kCannotReceive}},
      // An extra reply would shift every later answer by one.
      {"a stray reply after STAT", kLogin + "recv\nsend +OK 1 30\\r\\n+OK stray\\r\\n\n",
       Pop3Step::Select, {kCannotReceive}},
      {"a stray reply after the message",
       kStatOk + "recv\nsend +OK message\\r\\n" + Quoted(kMessage) + ".\\r\\n+OK stray\\r\\n\n",
       Pop3Step::Delete, {kCannotDelete}},
      {"closed after DELE", kRetrOk + "recv\nclose\n", Pop3Step::Delete, {kCannotDelete}},
      {"silent after DELE", kRetrOk + "recv\nhang\n", Pop3Step::Delete, {kCannotDelete}},
  };
  for (const Pop3Case& row : cases) {
    SCOPED_TRACE(row.what);
    peers::FaultServer faulty;
    ASSERT_TRUE(faulty.Start(kFaulty, 110, row.script));
    SeededFolder temp;
    const auto before = temp.Listing();
    {
      TempDirFor env(temp.Path());
      auto c = std::make_unique<Component>();
      UseShortTimeouts(*c);
      const Outcome connected = Call(*c, "ConnectForReply", {kFaulty, "tester", "secret"});
      EXPECT_EQ(connected.hr, S_OK);
      EXPECT_EQ(connected.value, row.fails == Pop3Step::Connect ? 0 : 1);
      if (row.fails == Pop3Step::Select) {
        EXPECT_EQ(Call(*c, "SelectMessages").hr, E_FAIL);
        // Before any other member: a script may retry without Disconnect.
        EXPECT_EQ(temp.Leftovers(), std::vector<std::string>{}) << "after the failure itself";
      } else if (row.fails == Pop3Step::Delete) {
        EXPECT_EQ(Call(*c, "SelectMessages").value, 1);
        EXPECT_EQ(Call(*c, "GetMessage").value, 1);
        EXPECT_EQ(c->Call("Delete"), E_FAIL);
      }
      EXPECT_EQ(c->TakeReports(), row.reports);
      EXPECT_EQ(Call(*c, "GetMessage").value, 0) << "the store is empty";
      ExpectIdleAndClean(*c, temp);
      ExpectReceivingWorks(*c);
      c.reset();
    }
    EXPECT_EQ(temp.Listing(), before) << "Done leaves the folder as before Init";
  }
}

// Without MSG_NOSIGNAL the first send after the server's reset raises
// SIGPIPE, whose default action ends this process: the test would not
// fail, it would die.
TEST_F(DroppedConnection, ServerGoneWhileSendingIsAFailedSendNotADeadHost) {
  struct sigaction old {};
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  // Forces the default action for the test. If the process had inherited an ignored SIGPIPE, a
  // send without MSG_NOSIGNAL would merely return an error and the test would pass without proving
  // anything.
  ASSERT_EQ(sigaction(SIGPIPE, &deflt, &old), 0);

  peers::FaultServer server;
  ASSERT_TRUE(server.Start(kSigpipe, 25, kDataOk + "close\n"));
  const std::string big = attachmentFolder_.Path() + "/eight.bin";
  // Sixteen bytes times 8 * 65536 make 8 MiB, enough that the client is still writing when the
  // server, which closes right after its 354, is gone.
  ASSERT_TRUE(WriteFile(big, Repeat("fedcba9876543210", 8 * 65536)));
  SeededFolder temp;
  const auto before = temp.Listing();
  {
    TempDirFor env(temp.Path());
    auto c = std::make_unique<Component>();
    UseShortTimeouts(*c);
    ASSERT_EQ(Call(*c, "ConnectForSending", {kSigpipe}).value, 1);
    ASSERT_TRUE(CreateMessage(*c, "eight megabytes", "text", {big}));
    EXPECT_EQ(c->Call("Send"), E_FAIL);
    EXPECT_EQ(c->TakeReports(), std::vector<std::string>{kNetwork});
    // The last reply is still the one to DATA, which shows that the failure came while the message
    // was being sent and not at an earlier command.
    EXPECT_EQ(TextOf(*c, "ServerResponseLine"), "354 go ahead");
    ExpectIdleAndClean(*c, temp);
    ExpectSendingWorks(*c);
    c.reset();
  }
  EXPECT_EQ(temp.Listing(), before);
  // The signal action belongs to the whole process, so the earlier one is put back for the tests
  // that follow.
  sigaction(SIGPIPE, &old, nullptr);
}

// After a transfer fails on its deadline nobody knows what the server is
// doing: the connection is dropped without QUIT, which would only wait
// another full deadline behind a stalled reply or a full send queue.
TEST_F(DroppedConnection, AFailedTransferEndsWithoutQuit) {
  peers::FaultServer stalled;
  ASSERT_TRUE(stalled.Start(kFaulty, 110, kStatOk + "recv\nsend +OK message\\r\\nSubject: one\\r\\n\nhang\n"));
  {
    auto c = std::make_unique<Component>();
    UseShortTimeouts(*c);
    ASSERT_EQ(Call(*c, "ConnectForReply", {kFaulty, "tester", "secret"}).value, 1);
    EXPECT_EQ(Call(*c, "SelectMessages").hr, E_FAIL);
    EXPECT_EQ(c->TakeReports(), std::vector<std::string>{kCannotReceive});
    EXPECT_EQ(ModeOf(*c), 0);
  }
  EXPECT_EQ(stalled.Received(1), "USER tester\r\nPASS secret\r\nSTAT\r\nRETR 1\r\n");

  // A server that stops reading in the middle of the data: the send runs
  // into its deadline with most of the message unsent.
  peers::FaultServer deaf;
  ASSERT_TRUE(deaf.Start(kSigpipe, 25, kDataOk + "sleep 3\nhang\n"));
  const std::string big = attachmentFolder_.Path() + "/sixteen.bin";
  ASSERT_TRUE(WriteFile(big, Repeat("fedcba9876543210", 16 * 65536)));
  {
    auto c = std::make_unique<Component>();
    UseShortTimeouts(*c);
    ASSERT_EQ(Call(*c, "ConnectForSending", {kSigpipe}).value, 1);
    ASSERT_TRUE(CreateMessage(*c, "sixteen megabytes", "text", {big}));
    EXPECT_EQ(c->Call("Send"), E_FAIL);
    EXPECT_EQ(c->TakeReports(), std::vector<std::string>{kNetwork});
    EXPECT_EQ(ModeOf(*c), 0);
  }
  const std::string received = deaf.Received(1, 20000);
  ASSERT_GT(received.size(), 1000u);
  EXPECT_NE(received.substr(received.size() - 6), "QUIT\r\n");
  EXPECT_EQ(received.find("\r\n.\r\n"), std::string::npos) << "the data never ended";
}

}  // namespace
}  // namespace tavrel::testing
