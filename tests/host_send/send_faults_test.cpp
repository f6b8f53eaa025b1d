// Send when things go wrong, against a scripted SMTP server that logs every
// byte it receives, or a real one: a refusal in the middle of a batch, bad
// or injected address lines, an attachment the composer cannot read, and
// receiving mode. What the server saw is checked as well as what the script
// is shown.
#include <gtest/gtest.h>
#include "skip.h"

#include <string>
#include <vector>

#include "component.h"
#include "platform/files.h"
#include "peers/peers.h"
#include "send_calls.h"
#include "send_support.h"

namespace tavrel::testing {
namespace {

// The mailbox part alone is expected in MAIL FROM and RCPT TO; the Cyrillic name must not show up
// in the envelope commands the server logs.
const char kFrom[] = "Иван Петров <ivan@example.com>";
const char kTo[] = "Мария <maria@example.org>";
const char kNetwork[] = "Не удается отправить сообщение (Ошибка сетевой подсистемы)!";
// Tests compare reports whole, so this text and the sender's one below must match the component's
// character for character, brackets and quotes included.
const char kBadRecipient[] =
    "Неверный формат строки адресата (Формат - \"Имя <user@example.com>)\"";
const char kBadSender[] = "Неверный формат строки отправителя\"Имя <user@example.com>)\"";
const char kNoSelection[] = "Не выбрано сообщение!";
const char kRefused[] = "Не удается отправить сообщение (Сервер отклонил адресата): ";

// With no record to select, reading SubjectMessage fails and leaves exactly one report. Take
// earlier reports first, since any left over would make the comparison false even for an empty
// store.
bool StoreIsEmpty(Component& c) {
  Var value;
  const bool empty = c.Get("SubjectMessage", value) == E_FAIL &&
                     c.TakeReports() == std::vector<std::string>{kNoSelection};
  return empty;
}

// Greets, takes HELO, and answers the next command (QUIT) with 221.
const char kGreetOnly[] =
    "send 220 scripted\\r\\n\nrecv\nsend 250 hello\\r\\n\nrecv\nsend 221 bye\\r\\n\n";

// The first message is accepted, the second is refused at RCPT, and the third must never be tried,
// although one Send was given all three.
TEST(SendFaults, RefusedRecipientInTheMiddleOfThreeMessages) {
  peers::FaultServer server;
  // Each line is one step for the server. The doubled backslashes reach it as the characters \r\n,
  // for it to turn into line ends, while the single \n separates the steps. The steps run in the
  // order the client must speak: a whole transaction, then MAIL, the refused RCPT, RSET and QUIT.
  const char script[] =
      "send 220 scripted\\r\\n\nrecv\nsend 250 hello\\r\\n\n"
      "recv\nsend 250 sender ok\\r\\n\nrecv\nsend 250 recipient ok\\r\\n\n"
      "recv\nsend 354 go ahead\\r\\n\nrecvdata\nsend 250 queued\\r\\n\n"
      "recv\nsend 250 sender ok\\r\\n\nrecv\nsend 550 no such user here\\r\\n\n"
      "recv\nsend 250 reset\\r\\n\nrecv\nsend 221 bye\\r\\n\n";
  if (!server.Start("127.0.0.91", 25, script)) TAVREL_SKIP_WITHOUT_PEER() << "no scripted server here";
  // Declared before the component, so it is destroyed after it and can still be counted for
  // leftover files while the component lives.
  PrivateTemp temp;
  Component c;
  ASSERT_TRUE(ConnectForSending(c, "127.0.0.91"));
  for (const char* subject : {"first", "second", "third"})
    ASSERT_TRUE(CreateFilled(c, 0, 0, kFrom, kTo, subject, std::string("text of ") + subject));
  Var result;
  EXPECT_EQ(c.Call("Send", {}, result), E_FAIL);
  // The return value is filled in as an integer even though the call itself fails.
  EXPECT_EQ(result.v.vt, VT_I4);
  // The refusal names the address; the reply shown is the refusal, not RSET's.
  EXPECT_EQ(c.TakeReports(), std::vector<std::string>{kRefused + std::string("<maria@example.org>")});
  EXPECT_EQ(IntOf(c, "ErrorCode"), 550);
  EXPECT_EQ(TextOf(c, "ServerResponseLine"), "550 no such user here");
  // The failing text stays on the status line.
  EXPECT_EQ(c.host.statusTexts, (std::vector<std::string>{"Идет отправка сообщения (1 из 3)",
                                                          "Идет отправка сообщения (2 из 3)"}));
  // The failed Send drops the whole batch, including the third message, which was never offered to
  // the server. This check has to precede ModeAfterCreate, which creates a new record.
  EXPECT_TRUE(StoreIsEmpty(c));
  // Mode reads 1 here because a refusal by the server ends with RSET. The tests where Send fails
  // on a bad address or an unreadable attachment expect 0.
  EXPECT_EQ(ModeAfterCreate(c), 1) << "the connection stays open for the next message";
  EXPECT_EQ(temp.Count("*.tmp"), 0);
  // The QUIT expected at the end of the log comes from this call, so it must precede the reading
  // of the log.
  ASSERT_EQ(c.Call("Disconnect"), S_OK);

  const std::string seen = server.Received(1);
  // The position is kept so that the first text is looked for after its own DATA command.
  const std::size_t data = seen.find("MAIL FROM:<ivan@example.com>\r\nRCPT TO:<maria@example.org>\r\nDATA\r\n");
  ASSERT_NE(data, std::string::npos) << seen;
  EXPECT_NE(seen.find("text of first", data), std::string::npos);
  // One unbroken string, from the dot that ends the first message to QUIT, proves the order and
  // that nothing was sent in between, such as a DATA for the second message.
  EXPECT_NE(seen.find("\r\n.\r\nMAIL FROM:<ivan@example.com>\r\nRCPT TO:<maria@example.org>\r\nRSET\r\nQUIT\r\n"),
            std::string::npos)
      << seen;
  EXPECT_EQ(seen.find("text of second"), std::string::npos);
  EXPECT_EQ(seen.find("third"), std::string::npos);
}

// All or nothing: the second of three recipients refused, RSET, nothing of
// the message sent; the same connection then serves the next Send.
TEST(SendFaults, ARefusedCopyRecipientSendsNothingAndTheConnectionGoesOn) {
  peers::FaultServer server;
  // The first transaction stops at its second RCPT with 550 and is reset; a complete one follows
  // with no new greeting or HELO, so both must use the same connection.
  const char script[] =
      "send 220 scripted\\r\\n\nrecv\nsend 250 hello\\r\\n\n"
      "recv\nsend 250 sender ok\\r\\n\nrecv\nsend 250 first ok\\r\\n\n"
      "recv\nsend 550 5.1.1 no such mailbox\\r\\n\nrecv\nsend 250 reset\\r\\n\n"
      "recv\nsend 250 sender ok\\r\\n\nrecv\nsend 250 recipient ok\\r\\n\n"
      "recv\nsend 354 go ahead\\r\\n\nrecvdata\nsend 250 queued\\r\\n\n"
      "recv\nsend 221 bye\\r\\n\n";
  if (!server.Start("127.0.0.94", 25, script)) TAVREL_SKIP_WITHOUT_PEER() << "no scripted server here";
  PrivateTemp temp;
  Component c;
  ASSERT_TRUE(ConnectForSending(c, "127.0.0.94"));
  ASSERT_TRUE(CreateFilled(c, 0, 0, kFrom, kTo, "all or nothing", "text of one"));
  // The comma inside the quoted name must not split the list, while the semicolon must. With the
  // To line this gives three recipients in order: maria, sales, x. The refusal of sales leaves x
  // untried.
  ASSERT_EQ(c.Set("CopyTo", Var::Text("\"Отдел, продажи\" <sales@example.org>; x@example.org").v), S_OK);
  EXPECT_EQ(c.Call("Send"), E_FAIL);
  EXPECT_EQ(c.TakeReports(), std::vector<std::string>{kRefused + std::string("<sales@example.org>")});
  EXPECT_EQ(IntOf(c, "ErrorCode"), 550);
  EXPECT_EQ(TextOf(c, "ServerResponseLine"), "550 5.1.1 no such mailbox");
  EXPECT_EQ(temp.Count("*.tmp"), 0);

  // Only this message may go out now: the log must show a single MAIL after RSET, with one
  // recipient and none of the earlier copies.
  ASSERT_TRUE(CreateFilled(c, 0, 0, kFrom, kTo, "next", "text of two"));
  EXPECT_EQ(c.Call("Send"), S_OK) << ::testing::PrintToString(c.TakeReports());
  ASSERT_EQ(c.Call("Disconnect"), S_OK);
  const std::string seen = server.Received(1);
  EXPECT_NE(seen.find("RCPT TO:<maria@example.org>\r\nRCPT TO:<sales@example.org>\r\nRSET\r\n"
                      "MAIL FROM:<ivan@example.com>\r\nRCPT TO:<maria@example.org>\r\nDATA\r\n"),
            std::string::npos)
      << seen;
  EXPECT_EQ(seen.find("text of one"), std::string::npos) << "nothing of the refused message";
  EXPECT_EQ(seen.find("x@example.org"), std::string::npos) << "no RCPT after the refusal";
  EXPECT_NE(seen.find("text of two"), std::string::npos);
}

// One row of the table below. The copy lines come last with empty defaults, so rows that don't
// need them end at the report; a row with only a blind copy passes "" for cc.
struct BadLine {
  const char* what;
  std::string from, to;
  const char* report;
  std::string cc = "", bcc = "";
};

// Each row gets its own component, temp folder and connection, so no row can inherit the state
// that an earlier failure left behind.
TEST(SendFaults, BadOrInjectedAddressLinesSendNothingOfTheMessage) {
  const std::vector<BadLine> cases = {
      {"recipient with ESMTP parameters", kFrom, "<maria@example.org NOTIFY=SUCCESS ORCPT=x>",
       kBadRecipient},
      {"a second, bad recipient", kFrom, "maria@example.org, <not a mailbox>", kBadRecipient},
      {"a bad copy", kFrom, "maria@example.org", kBadRecipient, "c@d.example, e f@g.example"},
      {"a bad blind copy", kFrom, "maria@example.org", kBadRecipient, "", "x y@example.org"},
      {"recipient without the closing bracket", kFrom, "Мария <maria@example.org", kBadRecipient},
      {"recipient with CR LF and a header after it", kFrom,
       "Мария <maria@example.org>\r\nBcc: victim@example.net", kBadRecipient},
      {"recipient with a bare LF", kFrom, "Мария\n<maria@example.org>", kBadRecipient},
      {"recipient with a bare CR after the mailbox", kFrom, "<maria@example.org>\r", kBadRecipient},
      {"sender with a space", "Иван <ivan @example.com>", kTo, kBadSender},
      {"two senders", "ivan@example.com, petr@example.com", kTo, kBadSender},
      {"sender whose only closing bracket comes first", "a>b <ivan@example.com", kTo, kBadSender},
      {"sender with CR LF", "Иван <ivan@example.com>\r\nX-Injected: 1", kTo, kBadSender},
      {"both bad: the recipient is judged first", "ivan@", "maria@example.org>", kBadRecipient},
  };
  peers::FaultServer server;
  if (!server.Start("127.0.0.92", 25, kGreetOnly)) TAVREL_SKIP_WITHOUT_PEER() << "no scripted server here";
  int connection = 0;
  for (const BadLine& k : cases) {
    SCOPED_TRACE(k.what);
    PrivateTemp temp;
    Component c;
    ASSERT_TRUE(ConnectForSending(c, "127.0.0.92"));
    // Counts along with the server, whose connections are numbered from 1, so that Received
    // returns this row's log.
    ++connection;
    ASSERT_TRUE(CreateFilled(c, 0, 0, k.from, k.to, "subject", "text"));
    // An empty copy line is left unset rather than set to an empty string.
    if (!k.cc.empty()) {
      ASSERT_EQ(c.Set("CopyTo", Var::Text(k.cc).v), S_OK);
    }
    if (!k.bcc.empty()) {
      ASSERT_EQ(c.Set("BlindCopyTo", Var::Text(k.bcc).v), S_OK);
    }
    EXPECT_EQ(c.Call("Send"), E_FAIL);
    EXPECT_EQ(c.TakeReports(), std::vector<std::string>{k.report});
    EXPECT_TRUE(StoreIsEmpty(c));
    EXPECT_EQ(temp.Count("*.tmp"), 0);
    const std::string seen = server.Received(connection);
    EXPECT_EQ(seen.substr(0, 5), "HELO ");
    EXPECT_EQ(seen.find("MAIL"), std::string::npos) << seen;
    // The component is still alive and Disconnect was not called, so this QUIT comes from the
    // failed Send: unlike a refusal by the server, a bad address line closes the connection.
    EXPECT_NE(seen.find("QUIT\r\n"), std::string::npos) << seen;
  }
}

TEST(SendFaults, EarlierMessagesGoOutBeforeABadOneAndAfterSendNothingIsLeft) {
  peers::SmtpSink smtp;
  if (!smtp.Start("127.0.0.93", 25)) TAVREL_SKIP_WITHOUT_PEER() << "no SMTP server here";
  PrivateTemp temp;
  Component c;
  ASSERT_TRUE(ConnectForSending(c, "127.0.0.93"));
  ASSERT_TRUE(CreateFilled(c, 0, 0, kFrom, kTo, "good", "text"));
  // Address lines are not judged at creation, so this succeeds. Send reaches the line only after
  // the good message has gone out, hence the count of 1 below.
  ASSERT_TRUE(CreateFilled(c, 0, 0, kFrom, "maria@example.org NOTIFY=NEVER", "bad", "text"));
  EXPECT_EQ(c.Call("Send"), E_FAIL);
  EXPECT_EQ(c.TakeReports(), std::vector<std::string>{kBadRecipient});
  EXPECT_EQ(smtp.MessageCount(), 1);
  EXPECT_EQ(temp.Count("*.tmp"), 0);
  EXPECT_EQ(ModeAfterCreate(c), 0);

  // After a successful Send the store is empty but the index still stands.
  ASSERT_EQ(c.Call("Disconnect"), S_OK);
  ASSERT_TRUE(ConnectForSending(c, "127.0.0.93"));
  ASSERT_TRUE(CreateFilled(c, 0, 0, kFrom, kTo, "good", "text"));
  ASSERT_EQ(c.Call("Send"), S_OK);
  // The file really exists, so the failure that follows can only come from the lack of a message
  // to attach it to.
  ASSERT_TRUE(WriteBytes(temp.Path() + "a.bin", "x"));
  EXPECT_EQ(c.Call("AddAttachment", {temp.Path() + "a.bin"}), E_FAIL);
  EXPECT_EQ(c.TakeReports(), std::vector<std::string>{"Нет созданных сообщений!"});
}

TEST(SendFaults, AttachmentTheComposerCannotReadFailsTheSend) {
  peers::SmtpSink smtp;
  if (!smtp.Start("127.0.0.94", 25)) TAVREL_SKIP_WITHOUT_PEER() << "no SMTP server here";
  PrivateTemp temp;
  // Two files match the "*.bin" pattern below, so that row shows a pattern is refused even when it
  // would find something.
  ASSERT_TRUE(WriteBytes(temp.Path() + "one.bin", "1"));
  ASSERT_TRUE(WriteBytes(temp.Path() + "two.bin", "2"));
  const std::string gone = temp.Path() + "gone.bin";
  // A folder, a pattern, and a file removed between AddAttachment and Send.
  for (const std::string& path : {temp.Folder(), temp.Path() + "*.bin", gone}) {
    SCOPED_TRACE(path);
    Component c;
    ASSERT_TRUE(ConnectForSending(c, "127.0.0.94"));
    ASSERT_TRUE(CreateFilled(c, 0, 0, kFrom, kTo, "s", "text"));
    if (path == gone) {
      ASSERT_TRUE(WriteBytes(gone, "soon gone"));
    }
    // All three paths are accepted here, even the folder and the pattern; the trouble comes to
    // light only when Send composes the message.
    ASSERT_EQ(c.Call("AddAttachment", {path}), S_OK);
    if (path == gone) {
      ASSERT_TRUE(platform::RemoveFile(path));
    }
    EXPECT_EQ(c.Call("Send"), E_FAIL);
    EXPECT_EQ(c.TakeReports(), std::vector<std::string>{"Не удается отправить сообщение"});
    EXPECT_EQ(ModeAfterCreate(c), 0);
    EXPECT_EQ(temp.Count("*.tmp"), 0);
  }
  // Checked after the loop, so it covers all three connections: not even the message text went out
  // without its attachment.
  EXPECT_EQ(smtp.MessageCount(), 0);
}

TEST(SendFaults, ReceivingModeRefusesCreationButKeepsTheConnection) {
  peers::FaultServer server;
  // Greeting, then replies to user, password and QUIT; nothing else is expected from the client in
  // this session.
  const char pop3[] = "send +OK ready\\r\\n\nrecv\nsend +OK user\\r\\n\nrecv\nsend +OK pass\\r\\n\nrecv\nsend +OK bye\\r\\n\n";
  if (!server.Start("127.0.0.95", 110, pop3)) TAVREL_SKIP_WITHOUT_PEER() << "no scripted server here";
  PrivateTemp temp;
  Component c;
  Var result;
  ASSERT_EQ(c.Call("ConnectForReply", {"127.0.0.95", "tester", "secret"}, result), S_OK);
  ASSERT_EQ(result.v.lVal, 1);
  EXPECT_EQ(CreateMessage(c, 0, 0), E_FAIL);
  EXPECT_EQ(c.TakeReports(), std::vector<std::string>{"В данном режиме создание сообщения невозможно!"});
  // Starts as true so that the check below passes only if Received reports the connection as still
  // open.
  bool ended = true;
  server.Received(1, 300, &ended);
  EXPECT_FALSE(ended) << "the POP3 connection was closed";
  // The combination test comes first, even in this mode.
  EXPECT_EQ(CreateMessage(c, 7, 1), E_FAIL);
  EXPECT_EQ(c.TakeReports(), std::vector<std::string>{"Недопустимая комбинация транспорта и кодировки!"});

  // Unlike the refused CreateMessage, this failure ends the POP3 session: QUIT is in the log
  // though Disconnect was never called.
  EXPECT_EQ(c.Call("AddAttachment", {temp.Path()}), E_FAIL);
  EXPECT_EQ(c.TakeReports(), std::vector<std::string>{"Нет текущего сообщения!"});
  EXPECT_NE(server.Received(1).find("QUIT"), std::string::npos);
  // With receiving mode over, a message can be created again, and Mode reads 0 as there is no
  // connection.
  EXPECT_EQ(ModeAfterCreate(c), 0);
}

}  // namespace
}  // namespace tavrel::testing
