// MailConnection over a scripted socket: what goes on the wire, in which
// order, what the reply fields show afterwards, and what is left on disk.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/sysinfo.h"
#include "transport/limits.h"
#include "transport/fake_connection.h"
#include "transport/support.h"

namespace tavrel::transport {
namespace {

using testing::FakeConnection;
using testing::ReadFile;
using testing::RetrievalFiles;
using testing::TempMessage;
using Sends = std::vector<std::string>;

// Builds the expected HELO argument at run time, so the tests hold on a machine of whatever name.
// A failed lookup is recorded as a test failure but does not stop the caller, which then goes on
// with whatever is in name.
std::string ComputerNameForHelo() {
  std::string name;
  EXPECT_TRUE(platform::ComputerName(name));
  return name;
}

// Takes the connection through greeting and HELO, then empties sends so that a test's expectations
// start at its own first command. The reply fields are not reset: "250 hello" and 250 stay visible
// until a later reply replaces them, and some tests rely on that. The ASSERT leaves only this
// helper, not the calling test.
void ConnectSmtp(FakeConnection& connection) {
  // Greeting and HELO reply need separate entries. Joined in one receive, the second would arrive
  // before HELO was sent and the connect would fail as out of step.
  connection.incoming = {"220 ready\r\n", "250 hello\r\n"};
  ASSERT_EQ(connection.ConnectServer("mail.test", "", "", 0), 1);
  connection.sends.clear();
}

// The POP3 counterpart, chosen by the last argument of ConnectServer. Three entries answer in turn
// the connect itself, USER and PASS; sends is emptied afterwards, so neither login command shows
// up in a test's expectations.
void ConnectPop3(FakeConnection& connection) {
  connection.incoming = {"+OK ready\r\n", "+OK\r\n", "+OK logged in\r\n"};
  ASSERT_EQ(connection.ConnectServer("mail.test", "tester", "secret", 1), 1);
  connection.sends.clear();
}

TEST(SmtpOpeningTest, WholeRepliesWhateverTheSegments) {
  FakeConnection connection;
  // Two replies in four receives: the greeting is cut in the middle of its line, and the
  // multi-line reply to HELO right after "250-". The hyphen announces a further line, so the reply
  // is complete at "250 last" and not at "first".
  connection.incoming = {"220 mail", " ready\r\n", "250-", "first\r\n250 last\r\n"};
  EXPECT_EQ(connection.ConnectServer("mail.test:2525", "", "", 0), 1);
  EXPECT_EQ(connection.openedHost, "mail.test");
  EXPECT_EQ(connection.openedPort, 2525);
  EXPECT_EQ(connection.sends, (Sends{"HELO " + ComputerNameForHelo() + "\r\n"}));
  EXPECT_EQ(connection.replyCode, 250);
  // The line end between the lines of a reply is kept, the one after its last line is dropped.
  EXPECT_EQ(connection.replyLine, "250-first\r\n250 last");
  EXPECT_TRUE(connection.IsConnected());
}

// A reply that arrives before its command answers nothing we sent: taken
// for the reply to HELO it would put every later reply one step behind.
TEST(SmtpOpeningTest, AReplyBeforeItsCommandIsOutOfStep) {
  FakeConnection connection;
  connection.incoming = {"220 ready\r\n250 hello\r\n"};
  EXPECT_EQ(connection.ConnectServer("mail.test", "", "", 0), 0);
  // The greeting stays in the reply field; the early "250 hello" is not stored as a reply to
  // anything.
  EXPECT_EQ(connection.replyLine, "220 ready");
  EXPECT_TRUE(connection.sends.empty());
}

// A failure during the opening closes the socket once and sends nothing more, whether the server
// refused, vanished or stopped halfway through a reply. Comparing the whole of sends is what
// proves that no QUIT went out.
TEST(SmtpOpeningTest, FailuresCloseWithoutQuit) {
  struct Row {
    std::deque<std::string> incoming;
    Sends sends;
    // The code of the last complete reply. A read that fails leaves the earlier value: with only
    // "220 ready" scripted, HELO gets no answer and the code remains 220. An unfinished "220-"
    // line is no complete reply, so it gives 0.
    std::int32_t code;
  };
  const std::string helo = "HELO " + ComputerNameForHelo() + "\r\n";
  const Row rows[] = {
      {{"421 busy\r\n"}, {}, 421},
      {{"554 no\r\n"}, {}, 554},
      {{}, {}, 0},
      {{"220 ready\r\n", "501 bad name\r\n"}, {helo}, 501},
      {{"220 ready\r\n"}, {helo}, 220},  // closed after the greeting
      {{"220-more to come\r\n"}, {}, 0},
  };
  for (const Row& row : rows) {
    FakeConnection connection;
    connection.incoming = row.incoming;
    EXPECT_EQ(connection.ConnectServer("mail.test", "", "", 0), 0);
    EXPECT_EQ(connection.sends, row.sends);
    EXPECT_EQ(connection.replyCode, row.code);
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_EQ(connection.closes, 1);
  }
}

TEST(SmtpOpeningTest, RefusedWhileConnectedAndUnknownPort) {
  FakeConnection connection;
  ConnectSmtp(connection);
  // Bait for the second connect: had it opened a socket or read a reply, openedHost or replyLine
  // would have changed.
  connection.incoming = {"220 other\r\n"};
  EXPECT_EQ(connection.ConnectServer("other.test", "", "", 0), 0);
  EXPECT_TRUE(connection.sends.empty());
  EXPECT_EQ(connection.openedHost, "mail.test");
  EXPECT_EQ(connection.replyLine, "250 hello");
  EXPECT_TRUE(connection.IsConnected());

  // A port that is not a number is refused before the socket is opened, which the still empty
  // openedHost shows.
  FakeConnection unopened;
  EXPECT_EQ(unopened.ConnectServer("mail.test:smtp", "", "", 0), 0);
  EXPECT_EQ(unopened.openedHost, "");
  // The fake records host and port even when the open fails, so this also checks the default SMTP
  // port, 25. With no socket open, no greeting may be waited for.
  unopened.openSucceeds = false;
  EXPECT_EQ(unopened.ConnectServer("mail.test", "", "", 0), 0);
  EXPECT_EQ(unopened.openedPort, 25);
  EXPECT_EQ(unopened.receives, 0);
}

// Checks the exact split into sends, and that the second message starts afresh: no line state or
// leftover bytes of the first may reach it.
TEST(SubmitMessageTest, TwoMessagesOnOneConnection) {
  FakeConnection connection;
  ConnectSmtp(connection);
  const std::size_t piece = detail::kFilePieceBytes;
  // The filler and its CR LF add up to exactly one piece, so ".line" opens the second piece.
  // Whether that period starts a line can be known only from the end of the piece before.
  const std::string body = std::string(piece - 2, 'a') + "\r\n.line\r\n.\r\nend\r\n";
  TempMessage message(body);
  // Four replies for five sends per message: a full piece of data is not answered, only the end of
  // data is.
  connection.incoming = {"250 sender ok\r\n", "250 rcpt ok\r\n", "354 go\r\n", "250 queued\r\n",
                         "250 sender ok\r\n", "250 rcpt ok\r\n", "354 go\r\n", "250 queued 2\r\n"};
  // The address goes out as given, directly after the colon. Its leading space therefore appears
  // in the first MAIL FROM and RCPT TO and is absent from the second pair.
  EXPECT_EQ(connection.SubmitMessage(message.Path(), " <a@x.test>", " <b@y.test>"), 1);
  EXPECT_EQ(connection.SubmitMessage(message.Path(), "<a@x.test>", "<b@y.test>"), 1);
  // What the body becomes on the wire: ".line" turns into "..line" and the lone "." into "..",
  // which would otherwise end the message early. The first piece holds no line that starts with a
  // period and keeps its length.
  const std::string wire = std::string(piece - 2, 'a') + "\r\n..line\r\n..\r\nend\r\n";
  const Sends expected = {
      "MAIL FROM: <a@x.test>\r\n", "RCPT TO: <b@y.test>\r\n", "DATA\r\n",
      // The period that opens the second piece is stuffed there, once; the
      // short rest goes out with the end of data.
      wire.substr(0, piece), wire.substr(piece) + "\r\n.\r\n",
      "MAIL FROM:<a@x.test>\r\n", "RCPT TO:<b@y.test>\r\n", "DATA\r\n",
      wire.substr(0, piece), wire.substr(piece) + "\r\n.\r\n"};
  EXPECT_EQ(connection.sends, expected);
  EXPECT_EQ(connection.replyLine, "250 queued 2");
  EXPECT_TRUE(connection.IsConnected());
}

// Whole pieces go out one send each; what is left, even nothing, goes out
// with the end of data.
TEST(SubmitMessageTest, ExactMultipleOfAPieceAndEmptyFile) {
  const std::size_t piece = detail::kFilePieceBytes;
  // Sizes on both sides of the boundary, where an off-by-one would add or lose a send.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, piece - 1, piece, piece + 1, 3 * piece}) {
    FakeConnection connection;
    ConnectSmtp(connection);
    TempMessage message(std::string(size, 'z'));
    connection.incoming = {"250 a\r\n", "250 b\r\n", "354 c\r\n", "250 d\r\n"};
    EXPECT_EQ(connection.SubmitMessage(message.Path(), "<a@x>", "<b@y>"), 1);
    // Three commands, the whole pieces, and one last send. A file of piece - 1 bytes gives 3 + 0 +
    // 1 = 4 sends, one of exactly a piece gives 3 + 1 + 1 = 5. This is an ASSERT because the lines
    // below index by that count.
    ASSERT_EQ(connection.sends.size(), 3 + size / piece + 1) << "size " << size;
    for (std::size_t i = 3; i + 1 < connection.sends.size(); ++i) EXPECT_EQ(connection.sends[i], std::string(piece, 'z'));
    // For an exact multiple the remainder is 0, so the last send is the bare end of data.
    EXPECT_EQ(connection.sends.back(), std::string(size % piece, 'z') + "\r\n.\r\n") << "size " << size;
  }
}

// Line ends and line starts cut by the boundary between two file pieces
// give the same wire bytes as anywhere else in the file.
TEST(SubmitMessageTest, WireBytesDoNotDependOnThePieceBoundary) {
  const std::size_t piece = detail::kFilePieceBytes;
  const std::string before(piece - 1, 'a');  // the next byte is the last of the piece
  // As many ".\r\n" lines as fit into one piece. Stuffing turns three bytes into four, so the
  // output for this piece outgrows the piece itself, and a buffer sized for the input would not
  // hold it.
  const std::string dots = [&] {
    std::string s;
    while (s.size() + 3 <= piece) s += ".\r\n";
    return s;
  }();
  // Pairs of file bytes and wire bytes. A bare CR or a bare LF becomes CR LF, while a CR LF cut by
  // the boundary must stay one line end. In "period last", piece - 3 letters plus CR LF and the
  // period fill the first piece, so the period must be doubled there and not again at the start of
  // the next piece.
  const struct {
    const char* what;
    std::string file;
    // Everything after DATA, with the end of data. That adds its own CR LF even when the file
    // already ends in one, hence the blank line before the final period in several rows.
    std::string data;
  } rows[] = {
      {"CR LF cut, period after", before + "\r\n.x\r\n", before + "\r\n..x\r\n\r\n.\r\n"},
      {"bare CR last, period after", before + "\r.x", before + "\r\n..x\r\n.\r\n"},
      {"bare LF last, period after", before + "\n.x", before + "\r\n..x\r\n.\r\n"},
      {"CR last in the file", before + "\r", before + "\r\n\r\n.\r\n"},
      {"period last, line across", before.substr(2) + "\r\n.ab\r\n", before.substr(2) + "\r\n..ab\r\n\r\n.\r\n"},
      {"period mid-line at the cut", before + "a.x", before + "a.x\r\n.\r\n"},
      {"stuffing makes a piece longer", dots + "x", [&] {
         std::string s;
         for (std::size_t i = 0; i < dots.size(); i += 3) s += "..\r\n";
         return s + "x\r\n.\r\n";
       }()},
  };
  for (const auto& row : rows) {
    FakeConnection connection;
    ConnectSmtp(connection);
    TempMessage message(row.file);
    connection.incoming = {"250 a\r\n", "250 b\r\n", "354 c\r\n", "250 d\r\n"};
    EXPECT_EQ(connection.SubmitMessage(message.Path(), "<a@x>", "<b@y>"), 1) << row.what;
    ASSERT_GE(connection.sends.size(), 4u) << row.what;
    std::string data;
    // The sends after the three commands are joined, because these rows are about the bytes and
    // not about where they are split.
    for (std::size_t i = 3; i < connection.sends.size(); ++i) data += connection.sends[i];
    // Compared as a bool, so a mismatch reports the row's name and does not print strings of a
    // piece and more.
    EXPECT_TRUE(data == row.data) << row.what;
  }
}

// A message in memory goes out exactly as the same bytes from a file: the
// same sends, piece for piece, and the same outcome when a recipient or the
// data is refused or the server goes away.
TEST(SubmitMessageTest, MemoryAndFileSendTheSame) {
  using Submission = MailConnection::Submission;
  const std::size_t piece = detail::kFilePieceBytes;
  const std::string before(piece - 1, 'a');
  // Five replies for two recipients: MAIL, two RCPT, DATA and the end of data. Rows that fail
  // replace this script with a shorter or different one.
  const std::deque<std::string> accepted = {"250 a\r\n", "250 b\r\n", "250 c\r\n", "354 d\r\n",
                                            "250 e\r\n"};
  const struct {
    const char* what;
    std::string message;
    std::deque<std::string> incoming;
    Submission outcome;
  } rows[] = {
      {"empty", "", accepted, Submission::kSent},
      {"one byte", "z", accepted, Submission::kSent},
      {"a piece less one", std::string(piece - 1, 'z'), accepted, Submission::kSent},
      {"a piece", std::string(piece, 'z'), accepted, Submission::kSent},
      {"three pieces and more", std::string(3 * piece + 7, 'z'), accepted, Submission::kSent},
      {"CR LF cut, period after", before + "\r\n.x\r\n", accepted, Submission::kSent},
      {"bare CR last in a piece", before + "\r.x", accepted, Submission::kSent},
      {"periods throughout", [] {
         std::string s;
         while (s.size() < 3 * detail::kFilePieceBytes) s += ".\r\n..x\r\n";
         return s;
       }(), accepted, Submission::kSent},
      {"second recipient refused", "text\r\n", {"250 a\r\n", "250 b\r\n", "550 no\r\n", "250 reset\r\n"},
       Submission::kRecipientRefused},
      {"DATA refused", "text\r\n", {"250 a\r\n", "250 b\r\n", "250 c\r\n", "554 no\r\n"},
       Submission::kFailed},
      {"data refused", before + "\r\n", {"250 a\r\n", "250 b\r\n", "250 c\r\n", "354 d\r\n", "552 big\r\n"},
       Submission::kFailed},
      {"gone after the data", before + "\r\n", {"250 a\r\n", "250 b\r\n", "250 c\r\n", "354 d\r\n"},
       Submission::kFailed},
      {"gone at a recipient", "text\r\n", {"250 a\r\n", "250 b\r\n"}, Submission::kFailed},
  };
  // Two recipients, so that a refusal can hit the second after the first was accepted.
  const std::vector<std::string> recipients = {"<b@y>", "<c@z>"};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TempMessage file(row.message);
    // Two connections with the same script; whatever differs afterwards comes from the source of
    // the message alone.
    FakeConnection fromFile, fromMemory;
    ConnectSmtp(fromFile);
    ConnectSmtp(fromMemory);
    fromFile.incoming = row.incoming;
    fromMemory.incoming = row.incoming;
    // 99 cannot be the index of a recipient here, so the comparison below also catches one form
    // setting the index where the other leaves it alone.
    std::size_t refusedFile = 99, refusedMemory = 99;
    EXPECT_EQ(fromFile.SubmitMessageTo(file.Path(), "<a@x>", recipients, refusedFile), row.outcome);
    EXPECT_EQ(fromMemory.SubmitMemoryMessageTo(row.message, "<a@x>", recipients, refusedMemory),
              row.outcome);
    EXPECT_TRUE(fromMemory.sends == fromFile.sends);
    EXPECT_EQ(fromMemory.sends.size(), fromFile.sends.size());
    EXPECT_EQ(refusedMemory, refusedFile);
    EXPECT_EQ(fromMemory.replyLine, fromFile.replyLine);
    EXPECT_EQ(fromMemory.replyCode, fromFile.replyCode);
    EXPECT_EQ(fromMemory.IsConnected(), fromFile.IsConnected());
    // A refused recipient is the one unsuccessful outcome that keeps the connection: its row
    // scripts one more reply, after which the session can be used again. The kFailed rows all end
    // it.
    EXPECT_EQ(fromMemory.IsConnected(), row.outcome != Submission::kFailed);
  }

  // Without a connection, or without a recipient, the call fails before MAIL FROM is sent.
  FakeConnection idle;
  std::size_t refused = 0;
  EXPECT_EQ(idle.SubmitMemoryMessageTo("x", "<a@x>", recipients, refused), Submission::kFailed);
  FakeConnection nobody;
  ConnectSmtp(nobody);
  EXPECT_EQ(nobody.SubmitMemoryMessageTo("x", "<a@x>", {}, refused), Submission::kFailed);
  EXPECT_TRUE(idle.sends.empty() && nobody.sends.empty());
}

// Two kinds of failure are kept apart. A proper refusal ends with QUIT; a lost connection, a
// malformed code or a positive reply of the wrong kind ends with a plain close, as it is no longer
// known what the server would make of the next bytes.
TEST(SubmitMessageTest, NegativeRepliesStopAndQuit) {
  struct Row {
    std::deque<std::string> incoming;
    std::size_t commandsBeforeQuit;  // MAIL, RCPT, DATA, data with the end of data
    // "25 ok" has no three-digit code and yields 0. A well-formed reply of the wrong kind keeps
    // its own code, such as 250 or 334 to DATA, and a lost connection keeps that of the reply
    // before.
    std::int32_t code;
    bool quit = true;  // a refusal leaves the server in a known state
  };
  const Row rows[] = {
      {{"451 later\r\n"}, 1, 451},
      {{"250 ok\r\n", "550 no such user\r\n"}, 2, 550},
      {{"250 ok\r\n", "250 ok\r\n", "554 no data\r\n"}, 3, 554},
      {{"250 ok\r\n", "250 ok\r\n", "354 go\r\n", "552 too big\r\n"}, 4, 552},
      {{"250 ok\r\n", "250 ok\r\n"}, 3, 250, false},  // connection lost before DATA's reply
      // Garbage, or a positive reply that does not answer its command.
      {{"25 ok\r\n"}, 1, 0, false},
      {{"250 ok\r\n", "25 ok\r\n"}, 2, 0, false},
      {{"250 ok\r\n", "250 ok\r\n", "250 ok\r\n"}, 3, 250, false},
      {{"250 ok\r\n", "250 ok\r\n", "334 what\r\n"}, 3, 334, false},
      {{"250 ok\r\n", "354 early\r\n"}, 2, 354, false},
      {{"250 ok\r\n", "250 ok\r\n", "354 go\r\n", "354 again\r\n"}, 4, 354, false},
  };
  for (const Row& row : rows) {
    FakeConnection connection;
    ConnectSmtp(connection);
    TempMessage message("text\r\n");
    connection.incoming = row.incoming;
    EXPECT_EQ(connection.SubmitMessage(message.Path(), "<a@x>", "<b@y>"), 0);
    // The message is short, so its text and the end of data make a single send. That is why a
    // refusal of the data counts as 4 commands, plus 1 for QUIT.
    ASSERT_EQ(connection.sends.size(), row.commandsBeforeQuit + (row.quit ? 1 : 0));
    EXPECT_EQ(connection.sends.back() == "QUIT\r\n", row.quit);
    // QUIT must not disturb the reply fields: the caller still finds the code that explains the
    // failure.
    EXPECT_EQ(connection.replyCode, row.code);
    EXPECT_FALSE(connection.IsConnected());
  }
}

// Calls made in the wrong state leave the connection as it was, whereas a message that cannot be
// read on a ready SMTP connection ends the session.
TEST(SubmitMessageTest, PreconditionsAndMissingFile) {
  FakeConnection idle;
  EXPECT_EQ(idle.SubmitMessage("/no/file", "<a@x>", "<b@y>"), 0);
  EXPECT_TRUE(idle.sends.empty());

  FakeConnection pop3;
  ConnectPop3(pop3);
  EXPECT_EQ(pop3.SubmitMessage("/no/file", "<a@x>", "<b@y>"), 0);
  EXPECT_TRUE(pop3.sends.empty());
  // Submitting over a POP3 session is refused without harm to that session, and without a byte
  // sent.
  EXPECT_TRUE(pop3.IsConnected());

  FakeConnection smtp;
  ConnectSmtp(smtp);
  EXPECT_EQ(smtp.SubmitMessage("/no/such/file.tmp", "<a@x>", "<b@y>"), 0);
  // No MAIL FROM precedes the QUIT, so the file has to be opened before the transaction begins.
  // The reply line is still the one from HELO.
  EXPECT_EQ(smtp.sends, (Sends{"QUIT\r\n"}));
  EXPECT_EQ(smtp.replyLine, "250 hello");
}

// A CR or LF inside a value would end the command early and turn the rest into a command of its
// own, as in the first value with its RSET. The other two check a break at the very end and at the
// very start.
TEST(CommandValuesTest, LineBreaksAreNeverSent) {
  TempMessage message("x\r\n");
  for (const std::string bad : {"<a@x>\r\nRSET", "<a@x>\n", "\r<a@x>"}) {
    FakeConnection sender;
    ConnectSmtp(sender);
    EXPECT_EQ(sender.SubmitMessage(message.Path(), bad, "<b@y>"), 0);
    EXPECT_EQ(sender.sends, (Sends{"QUIT\r\n"}));

    FakeConnection recipient;
    ConnectSmtp(recipient);
    // One reply, for MAIL FROM: the recipient is checked when its turn comes, so the accepted
    // sender is already on the wire and QUIT drops the transaction.
    recipient.incoming = {"250 ok\r\n"};
    EXPECT_EQ(recipient.SubmitMessage(message.Path(), "<a@x>", bad), 0);
    EXPECT_EQ(recipient.sends, (Sends{"MAIL FROM:<a@x>\r\n", "QUIT\r\n"}));

    FakeConnection user;
    user.incoming = {"+OK ready\r\n"};
    EXPECT_EQ(user.ConnectServer("mail.test", bad, "secret", 1), 0);
    EXPECT_TRUE(user.sends.empty());

    // Refused before the connection: not even the user name goes out.
    FakeConnection password;
    password.incoming = {"+OK ready\r\n", "+OK\r\n"};
    EXPECT_EQ(password.ConnectServer("mail.test", "tester", bad, 1), 0);
    EXPECT_TRUE(password.sends.empty());
    // The fault tells a rejected value from a refusal by the server, for which the caller would
    // have to look at the reply.
    EXPECT_EQ(password.connectFault, ConnectFault::LineBreakInLogin);
  }
}

// Some servers repeat the failed command in their error. The reply line may be shown or logged, so
// the password in it is masked with one asterisk per character: "hunter2" becomes seven.
TEST(Pop3LoginTest, PasswordOnlyInPassAndNotInReplyLine) {
  FakeConnection connection;
  connection.incoming = {"+OK ready\r\n", "+OK\r\n", "-ERR unknown command PASS hunter2\r\n"};
  EXPECT_EQ(connection.ConnectServer("mail.test", "tester", "hunter2", 1), 0);
  EXPECT_EQ(connection.sends, (Sends{"USER tester\r\n", "PASS hunter2\r\n"}));
  EXPECT_EQ(connection.replyLine, "-ERR unknown command PASS *******");
  // POP3 has no numeric codes; -ERR is reported as 0 and +OK as 1.
  EXPECT_EQ(connection.replyCode, 0);
  EXPECT_EQ(connection.openedPort, 110);
}

// Login success rests on the replies to USER and PASS, not on the greeting. The 7 shows that POP3
// is chosen by values other than 1 as well.
TEST(Pop3LoginTest, GreetingIsNotJudged) {
  FakeConnection connection;
  connection.incoming = {"-ERR odd greeting\r\n", "+OK\r\n", "+OK in\r\n"};
  EXPECT_EQ(connection.ConnectServer("mail.test", "u", "p", 7), 1);
  EXPECT_EQ(connection.replyLine, "+OK in");
}

// The count is the number between the first and the second space of the reply. "+OK 3 1024" gives
// 3; "+OK 3" has no second space and gives 0 with the session kept; a double space leaves no
// number where one is expected and gives -1.
TEST(MessageCountTest, StatRepliesAndFailures) {
  struct Row {
    std::deque<std::string> incoming;
    // -1 is a failure and goes with a closed connection; 0 can also mean an empty mailbox.
    int count;
    bool stillConnected;
    // -ERR and the double space are still answers to STAT and end with QUIT. "+ OK" is neither
    // status, and an empty script is a lost connection; both just close.
    bool quit = true;  // closed without QUIT once out of step
  };
  const Row rows[] = {
      {{"+OK 3 1024\r\n"}, 3, true},
      {{"+OK 0 0\r\n"}, 0, true},
      {{"+OK 3\r\n"}, 0, true},
      {{"+OK  3 10\r\n"}, -1, false},
      {{"-ERR busy\r\n"}, -1, false},
      {{"+OK 3", " 99\r\n"}, 3, true},
      {{"+ OK 3 99\r\n"}, -1, false, false},
      {{"+OK 3 99\r\n+OK extra\r\n"}, 3, true},  // caught at the next command
      {{}, -1, false, false},
  };
  for (const Row& row : rows) {
    FakeConnection connection;
    ConnectPop3(connection);
    connection.incoming = row.incoming;
    EXPECT_EQ(connection.MessageCount(), row.count);
    EXPECT_EQ(connection.sends.front(), "STAT\r\n");
    EXPECT_EQ(connection.IsConnected(), row.stillConnected);
    if (!row.stillConnected) {
      EXPECT_EQ(connection.sends.back() == "QUIT\r\n", row.quit);
    }
  }
  // POP3 calls on an SMTP session fail by their own return values and send nothing.
  FakeConnection smtp;
  ConnectSmtp(smtp);
  EXPECT_EQ(smtp.MessageCount(), -1);
  EXPECT_EQ(smtp.RetrieveMessage(1), std::nullopt);
  EXPECT_EQ(smtp.DeleteMessage(1), 0);
  EXPECT_TRUE(smtp.sends.empty());
}

TEST(RetrieveMessageTest, StoresTheUnstuffedTextWhateverThePieces) {
  // Holds the awkward cases together: a stuffed line, a line that is a single period once
  // un-stuffed, and a body line that looks like a refusal. Only a line of exactly "." ends the
  // message, and "-ERR" counts only in the first line.
  const std::string wire = "+OK 40 octets\r\nSubject: x\r\n\r\n..dot\r\n..\r\n-ERR body\r\nend\r\n.\r\n";
  const std::string stored = "Subject: x\r\n\r\n.dot\r\n.\r\n-ERR body\r\nend\r\n";
  // A cut of 1 splits every CR LF and every period from its neighbours; the last value delivers
  // status, text and end line in one receive.
  for (const std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{17}, wire.size()}) {
    FakeConnection connection;
    ConnectPop3(connection);
    for (std::size_t at = 0; at < wire.size(); at += cut) connection.incoming.push_back(wire.substr(at, cut));
    connection.incoming.push_back("+OK deleted\r\n");
    const auto path = connection.RetrieveMessage(12);
    ASSERT_TRUE(path.has_value()) << "cut " << cut;
    EXPECT_EQ(ReadFile(*path), stored) << "cut " << cut;
    EXPECT_EQ(std::filesystem::path(*path).filename().string().substr(0, 3), "mes");
    // The file belongs to the caller once the path is returned, so the test has to remove it.
    platform::RemoveFile(*path);
    // The reply fields hold the status line alone, without any of the message text.
    EXPECT_EQ(connection.replyLine, "+OK 40 octets");
    EXPECT_EQ(connection.replyCode, 1);
    // What followed the end line is the next reply.
    EXPECT_EQ(connection.DeleteMessage(12), 1);
    EXPECT_EQ(connection.sends, (Sends{"RETR 12\r\n", "DELE 12\r\n"}));
    EXPECT_EQ(connection.replyLine, "+OK deleted");
  }
}

TEST(RetrieveMessageTest, EmptyAndLargeMessages) {
  FakeConnection empty;
  ConnectPop3(empty);
  // The end line follows the status directly. That is a complete message of no bytes, so a path to
  // an empty file is returned, not a failure.
  empty.incoming = {"+OK 0 octets\r\n.\r\n"};
  const auto emptyPath = empty.RetrieveMessage(1);
  ASSERT_TRUE(emptyPath.has_value());
  EXPECT_EQ(ReadFile(*emptyPath), "");
  platform::RemoveFile(*emptyPath);

  // Larger than several write-backs, so the file is written in parts.
  std::string text;
  // Lines of the form ".0 line", ".1 line" and so on: each starts with a period and has its own
  // number, so a lost, doubled or misplaced part shows in the comparison.
  for (int i = 0; text.size() < 3 * detail::kWriteBackBytes; ++i) text += "." + std::to_string(i) + " line\r\n";
  std::string wire;
  // Stuffs the text line by line, independently of the code under test: ".0 line" becomes "..0
  // line". The search cannot miss, since every line of text ends in CR LF.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at) + 2;
    wire += "." + text.substr(at, end - at);
    at = end;
  }
  FakeConnection large;
  ConnectPop3(large);
  large.incoming = {"+OK\r\n"};
  // Receives of 3000 bytes take no notice of the line ends, so cuts fall inside lines as well.
  for (std::size_t at = 0; at < wire.size(); at += 3000) large.incoming.push_back(wire.substr(at, 3000));
  large.incoming.push_back(".\r\n");
  const auto largePath = large.RetrieveMessage(2);
  ASSERT_TRUE(largePath.has_value());
  EXPECT_EQ(ReadFile(*largePath), text);
  platform::RemoveFile(*largePath);
}

TEST(RetrieveMessageTest, FailuresDeleteTheFile) {
  // Only a refusal leaves the server in a known state for QUIT; after a
  // cut-off or garbage the connection is only closed.
  const struct {
    std::deque<std::string> incoming;
    bool quit;
  } cases[] = {
      {{"-ERR no such message\r\n"}, true},
      {{"+OK 100 octets\r\npart of a mess"}, false},  // closed in the middle
      {{"+OK 100 octets\r\nline\r\n."}, false},        // closed inside the end line
      {{"+ ok\r\nSubject: x\r\n\r\nbody\r\n.\r\n"}, false},
      {{}, false},
  };
  for (const auto& row : cases) {
    // The set of retrieval files is compared before and after, so a partial file left behind is
    // noticed whatever its name.
    const auto before = RetrievalFiles();
    FakeConnection connection;
    ConnectPop3(connection);
    connection.incoming = row.incoming;
    EXPECT_EQ(connection.RetrieveMessage(3), std::nullopt);
    const Sends expected = row.quit ? Sends{"RETR 3\r\n", "QUIT\r\n"} : Sends{"RETR 3\r\n"};
    EXPECT_EQ(connection.sends, expected);
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_EQ(RetrievalFiles(), before);
  }
  // When RETR cannot be sent, the call fails and leaves no file, but the connection is not closed.
  FakeConnection unsent;
  ConnectPop3(unsent);
  unsent.sendsSucceed = false;
  const auto before = RetrievalFiles();
  EXPECT_EQ(unsent.RetrieveMessage(3), std::nullopt);
  EXPECT_TRUE(unsent.IsConnected());
  EXPECT_EQ(RetrievalFiles(), before);
}

// The caller's side of a streamed retrieval: what it reads, in buffers of any
// size, is the un-stuffed text; RETR of the next message goes as soon as
// the end line is in, not when the caller reaches the end, and the next
// StartRetrieval only reads that reply.
TEST(StreamedRetrievalTest, TextAsStoredAndTheNextRetrAtTheEndLine) {
  const std::string wire = "+OK 40 octets\r\nSubject: x\r\n\r\n..dot\r\n..\r\nend\r\n.\r\n";
  const std::string text = "Subject: x\r\n\r\n.dot\r\n.\r\nend\r\n";
  // Receive sizes and read sizes vary independently: text may wait inside the connection for a
  // slow reader, or a large buffer may be filled only in part.
  for (const std::size_t cut : {std::size_t{1}, std::size_t{3}, wire.size()}) {
    for (const std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
      SCOPED_TRACE("cut " + std::to_string(cut) + ", reads of " + std::to_string(size));
      FakeConnection connection;
      ConnectPop3(connection);
      for (std::size_t at = 0; at < wire.size(); at += cut) connection.incoming.push_back(wire.substr(at, cut));
      // The next reply has an entry of its own, because it may arrive only after RETR 13 has gone
      // out. In the same receive as the end line it would be an answer without a command.
      connection.incoming.push_back("+OK next\r\nSubject: y\r\n.\r\n");
      ASSERT_TRUE(connection.StartRetrieval(12));
      EXPECT_EQ(connection.replyLine, "+OK 40 octets");
      // Sends nothing yet; it names the message whose RETR goes out when the end line of the
      // current one has been read.
      connection.SendNextRetrievalEarly(13);
      std::string got;
      std::vector<char> buffer(size);
      long long n = 0;
      // Positive is a number of bytes, 0 the end of the message. A negative result would also
      // leave the loop and then fail the check on n.
      while ((n = connection.ReadRetrieved(buffer.data(), buffer.size())) > 0) {
        got.append(buffer.data(), static_cast<std::size_t>(n));
        // With the end line in the same receive as the last text, the next
        // RETR is out before the caller has taken that text.
        if (cut == wire.size() && got.size() == text.size()) {
          EXPECT_EQ(connection.sends, (Sends{"RETR 12\r\n", "RETR 13\r\n"})) << "before the last read";
        }
      }
      EXPECT_EQ(n, 0);
      EXPECT_EQ(got, text);
      EXPECT_EQ(connection.ReadRetrieved(buffer.data(), buffer.size()), 0) << "the end stays the end";
      ASSERT_TRUE(connection.StartRetrieval(13));
      EXPECT_EQ(connection.replyLine, "+OK next");
      // Succeeds although nothing of message 13 was read by the caller.
      EXPECT_TRUE(connection.FinishRetrieval());
      EXPECT_EQ(connection.sends, (Sends{"RETR 12\r\n", "RETR 13\r\n"})) << "RETR 13 went once";
    }
  }
}

// A failure of the caller's own in the middle: AbandonRetrieval reads what
// is left of the reply, and the reply to a RETR that went early, so the
// DELE after it reads its own answer; the reply fields keep the RETR's.
TEST(StreamedRetrievalTest, AbandonedRetrievalLeavesTheConnectionInStep) {
  // The test cuts this after 20 bytes: 11 for the status line and 9 of text, which ends between
  // the CR and the LF of "line one". The end line is thus in the second receive.
  const std::string message = "+OK first\r\nline one\r\n..line two\r\n.\r\n";
  struct Row {
    const char* what;
    std::size_t readBytes;  // what the caller takes before it fails
    std::vector<std::string> more;  // after the message: the early RETR's reply, then DELE's
    Sends sends;  // after RETR 1
    bool inStep;
  } rows[] = {
      {"failed before the end line came", 5, {"+OK deleted\r\n"}, {"DELE 1\r\n"}, true},
      {"failed after it: the early reply dropped", 1000,
       {"+OK second\r\nSubject: two\r\n", "\r\nbody\r\n.\r\n", "+OK deleted\r\n"},
       {"RETR 2\r\n", "DELE 1\r\n"}, true},
      {"failed after it: the early RETR refused", 1000, {"-ERR no such message\r\n", "+OK deleted\r\n"},
       {"RETR 2\r\n", "DELE 1\r\n"}, true},
      {"the server goes inside the early reply", 1000, {"+OK second\r\nSubject: two\r\n"},
       {"RETR 2\r\n"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FakeConnection connection;
    ConnectPop3(connection);
    // The message arrives in two receives, so a caller that stops early
    // stops before the end line.
    connection.incoming = {message.substr(0, 20), message.substr(20)};
    for (const std::string& piece : row.more) connection.incoming.push_back(piece);
    ASSERT_TRUE(connection.StartRetrieval(1));
    connection.SendNextRetrievalEarly(2);
    char buffer[8];
    std::size_t taken = 0;
    // With 5 the loop stops inside the first receive, before RETR 2 is due. With 1000 it runs to
    // the end, since the un-stuffed text has just 21 bytes, and by then RETR 2 is out.
    while (taken < row.readBytes) {
      const long long n = connection.ReadRetrieved(buffer, sizeof buffer);
      if (n <= 0) break;
      taken += static_cast<std::size_t>(n);
    }
    // The result says whether the next command can count on reading its own reply. It is false
    // when the server goes away while the early reply is being dropped, and the connection is then
    // closed.
    EXPECT_EQ(connection.AbandonRetrieval(), row.inStep);
    EXPECT_EQ(connection.replyLine, "+OK first");
    if (row.inStep) {
      // DELE is still allowed: the message arrived whole, even if the caller did not take all of
      // it.
      EXPECT_EQ(connection.DeleteMessage(1), 1);
      EXPECT_EQ(connection.replyLine, "+OK deleted");
    }
    EXPECT_EQ(connection.IsConnected(), row.inStep);
    Sends sends = {"RETR 1\r\n"};
    sends.insert(sends.end(), row.sends.begin(), row.sends.end());
    EXPECT_EQ(connection.sends, sends);
  }
  FakeConnection idle;
  ConnectPop3(idle);
  EXPECT_TRUE(idle.AbandonRetrieval()) << "nothing in progress";
  EXPECT_TRUE(idle.sends.empty());
}

// A refused DELE ends the session with QUIT, and the reply line keeps the refusal for the caller.
TEST(DeleteMessageTest, NegativeReplyQuits) {
  FakeConnection connection;
  ConnectPop3(connection);
  connection.incoming = {"+OK\r\nSubject: x\r\n\r\nx\r\n.\r\n", "-ERR gone meanwhile\r\n"};
  const auto path = connection.RetrieveMessage(2);
  ASSERT_TRUE(path.has_value());
  platform::RemoveFile(*path);
  EXPECT_EQ(connection.DeleteMessage(2), 0);
  EXPECT_EQ(connection.sends, (Sends{"RETR 2\r\n", "DELE 2\r\n", "QUIT\r\n"}));
  EXPECT_EQ(connection.replyLine, "-ERR gone meanwhile");
  EXPECT_FALSE(connection.IsConnected());
}

// DELE goes only for a message that came back whole in this session: a
// number never retrieved, one whose RETR was refused or cut off, or one
// read after a stray reply may be another message than the caller means.
TEST(DeleteMessageTest, OnlyConfirmedRetrievalsAreDeleted) {
  const std::string message = "+OK\r\nSubject: x\r\n\r\nx\r\n.\r\n";
  struct Row {
    const char* what;
    std::deque<std::string> incoming;  // after the login
    // 0 in retrieve stands for no retrieval at all, see the check below; 0 in remove is really
    // passed on, as a message number that must be refused.
    std::uint32_t retrieve, remove;
    Sends sends;
    int deleted;
  } rows[] = {
      {"retrieved whole", {message, "+OK marked\r\n"}, 1, 1, {"RETR 1\r\n", "DELE 1\r\n"}, 1},
      {"never retrieved", {}, 0, 1, {"QUIT\r\n"}, 0},
      {"message 0", {}, 0, 0, {"QUIT\r\n"}, 0},
      {"another one retrieved", {message}, 1, 2, {"RETR 1\r\n", "QUIT\r\n"}, 0},
      {"its RETR refused", {"-ERR no\r\n"}, 1, 1, {"RETR 1\r\n", "QUIT\r\n"}, 0},
      {"an unrequested reply after the message", {message + "+OK stray\r\n"}, 1, 1,
       {"RETR 1\r\n"}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FakeConnection connection;
    ConnectPop3(connection);
    connection.incoming = row.incoming;
    if (row.retrieve != 0) {
      const auto path = connection.RetrieveMessage(row.retrieve);
      if (path) platform::RemoveFile(*path);
    }
    // A refused RETR has already ended the session, so DeleteMessage is skipped and the QUIT in
    // that row comes from the retrieval. In the other rows without a deletion, the missing DELE in
    // sends is the point.
    if (connection.IsConnected()) {
      EXPECT_EQ(connection.DeleteMessage(row.remove), row.deleted);
    }
    EXPECT_EQ(connection.sends, row.sends);
    // The session outlives the row only if the deletion worked. With the stray reply it is closed
    // without QUIT, as that row's sends show.
    EXPECT_EQ(connection.IsConnected(), row.deleted == 1);
  }
}

// A line past the limit is given up as a whole: no code is taken from it and no truncated text is
// stored.
TEST(ReadReplyTest, OverlongReplyIsAFailedRead) {
  FakeConnection connection;
  connection.incoming = {std::string(detail::kMaxReplyBytes + 10, 'x') + "\r\n"};
  EXPECT_EQ(connection.ConnectServer("mail.test", "", "", 0), 0);
  EXPECT_EQ(connection.replyCode, 0);
  EXPECT_EQ(connection.replyLine, "");
}

TEST(ReadReplyTest, ZeroByteEndsTheText) {
  FakeConnection connection;
  // The length is passed because a string built from the literal alone would stop at the zero
  // byte: 6 + 1 + 6 + 2 = 15. The zero cuts the stored text but not the reading, so the line is
  // consumed up to its CR LF and the reply to HELO is found where it belongs.
  connection.incoming = {std::string("220 ok\0hidden\r\n", 15), "250 hi\r\n"};
  ASSERT_EQ(connection.ConnectServer("mail.test", "", "", 0), 1);
  EXPECT_EQ(connection.replyLine, "250 hi");
  FakeConnection second;
  // With no reply to HELO the greeting remains in the field, which makes its shortened text
  // visible.
  second.incoming = {std::string("220 ok\0hidden\r\n", 15)};
  EXPECT_EQ(second.ConnectServer("mail.test", "", "", 0), 0);
  EXPECT_EQ(second.replyLine, "220 ok");
}

// Quit without a connection neither sends nor closes, so it can be called at any time, as the
// fake's destructor does.
TEST(QuitTest, OnlyWhenConnected) {
  FakeConnection connection;
  connection.Quit();
  EXPECT_TRUE(connection.sends.empty());
  EXPECT_EQ(connection.closes, 0);
  ConnectSmtp(connection);
  connection.incoming = {"221 bye\r\n"};
  connection.Quit();
  EXPECT_EQ(connection.sends, (Sends{"QUIT\r\n"}));
  // The "221 bye" is not stored; the reply fields keep the last reply before QUIT.
  EXPECT_EQ(connection.replyLine, "250 hello");
  EXPECT_FALSE(connection.IsConnected());
  // Idle again: a new connection with the other protocol.
  ConnectPop3(connection);
  EXPECT_TRUE(connection.IsConnected());
}

}  // namespace
}  // namespace tavrel::transport
