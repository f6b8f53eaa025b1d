// The protocol log: what a session over a scripted socket leaves in the
// file (each scheme's login masked in every form the secret can take,
// message data as counts), the turn-over at its cap, and a path that
// cannot be written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/sysinfo.h"
#include "transport/fake_connection.h"
#include "transport/limits.h"
#include "transport/sasl.h"
#include "transport/support.h"
#include "transport/transcript_log.h"

namespace tavrel::transport {
namespace {

using testing::FakeConnection;
using testing::ReadFile;

// Gives a test its own temporary folder with one log path in it and removes both at the end. In a
// test it is declared before the TranscriptLog, so it is destroyed after it and the files are
// deleted last.
class LogFile {
 public:
  // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
  // used in a constructor. The file name is appended without a separator, so folder_ has to end in
  // one already.
  LogFile() {
    std::string folder;
    EXPECT_TRUE(platform::TempDirectory(folder));
    EXPECT_TRUE(platform::MakeTempFolder(folder, "log", folder_));
    path_ = folder_ + "session.log";
  }
  // Both names the log can leave are removed before the folder that holds them. The ".1" file
  // exists only if the log turned over, and the results are ignored.
  ~LogFile() {
    platform::RemoveFile(path_);
    platform::RemoveFile(path_ + ".1");
    platform::RemoveFolder(folder_);
  }
  const std::string& Path() const { return path_; }
  std::string Text() const { return ReadFile(path_); }

 private:
  std::string folder_;
  std::string path_;
};

// Every line of the log is "YYYY-MM-DD HH:MM:SS MARK TEXT"; the marks and
// texts only, to compare.
std::string Body(const std::string& log) {
  std::string out;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    // The stamp takes 10 + 1 + 8 characters and a space, 20 in all, so the copy starts at the
    // mark. A line must have at least those 20 characters: with fewer, the unsigned length would
    // wrap round and take in the following lines.
    out += log.substr(at + 20, end - at - 20) + "\n";
    at = end + 1;
  }
  return out;
}

// One row of the session test: incoming is what the scripted server says, in order, and logged is
// what Body must then give. The secret is a password or a token, depending on the scheme in
// server.
struct Session {
  const char* name;
  std::string server;
  int pop3;
  std::string secret;
  std::vector<std::string> incoming;
  std::string logged;
};

TEST(TranscriptLogTest, SessionsAreLoggedWithEverySecretMasked) {
  // EHLO carries this computer's name, so the expected text has to be put together at run time.
  std::string host;
  ASSERT_TRUE(platform::ComputerName(host));
  const std::string password = "pa55-w0rd";
  // The replies repeat the secret on purpose: the first row's 235 line holds both the encoded
  // PLAIN answer and the bare password, and each must become its own ****. So masking has to cover
  // what the server sends, not just the client's commands.
  const Session rows[] = {
      {"SMTPS with PLAIN", "smtps://mail.test", 0, password,
       {"220 hi\r\n", "250-hi\r\n250 AUTH PLAIN LOGIN\r\n",
        "235 2.7.0 " + detail::PlainResponse("tester", password) + " " + password + "\r\n"},
       "== connect mail.test port 465\n== TLS started\n<- 220 hi\n-> EHLO " + host +
           "\n<- 250-hi\n<- 250 AUTH PLAIN LOGIN\n-> AUTH PLAIN ****\n<- 235 2.7.0 **** ****\n"},
      {"STARTTLS with LOGIN, the server echoing both answers", "smtp+starttls://mail.test?auth=login", 0,
       password,
       {"220 hi\r\n", "250-hi\r\n250 STARTTLS\r\n", "220 go\r\n", "250 AUTH LOGIN\r\n",
        "334 " + detail::LoginResponse("tester") + "\r\n",
        "334 " + detail::LoginResponse(password) + "\r\n", "235 ok\r\n"},
       "== connect mail.test port 587\n<- 220 hi\n-> EHLO " + host +
           "\n<- 250-hi\n<- 250 STARTTLS\n-> STARTTLS\n<- 220 go\n== TLS started\n-> EHLO " + host +
           "\n<- 250 AUTH LOGIN\n-> AUTH LOGIN\n<- 334 ****\n-> ****\n<- 334 ****\n-> ****\n<- 235 ok\n"},
      {"XOAUTH2 over POP3S", "pop3s://mail.test?auth=xoauth2", 1, "ya29.token-value",
       {"+OK hi\r\n", "+OK\r\nSASL XOAUTH2\r\n.\r\n", "+ \r\n", "+OK in\r\n"},
       "== connect mail.test port 995\n== TLS started\n<- +OK hi\n-> CAPA\n<- +OK\n<- SASL XOAUTH2\n"
       "<- .\n-> AUTH XOAUTH2\n<- + \n-> ****\n<- +OK in\n"},
      {"plain POP3 with USER and PASS, the refusal echoing the password", "127.0.0.1", 1, password,
       {"+OK hi\r\n", "+OK user\r\n", "-ERR bad PASS " + password + "\r\n"},
       "== connect 127.0.0.1 port 110\n<- +OK hi\n-> USER tester\n<- +OK user\n-> PASS ****\n"
       "<- -ERR bad PASS ****\n== closed\n"},
  };
  for (const Session& row : rows) {
    SCOPED_TRACE(row.name);
    LogFile file;
    TranscriptLog log;
    log.SetPath(file.Path());
    FakeConnection c;
    c.SetLog(&log);
    c.incoming.assign(row.incoming.begin(), row.incoming.end());
    // The result is not checked, since the last row is a refused login; the log alone is compared.
    c.ConnectServer(row.server, "tester", row.secret, row.pop3);
    log.EndCall();
    const std::string text = file.Text();
    EXPECT_EQ(Body(text), row.logged);
    // Every form is searched for in every row, whichever scheme the row used, and in the whole
    // text with its time stamps.
    for (const std::string& form :
         {row.secret, detail::PlainResponse("tester", row.secret), detail::LoginResponse(row.secret),
          detail::XOAuth2Response("tester", row.secret)})
      EXPECT_EQ(text.find(form), std::string::npos) << form;
    EXPECT_FALSE(log.TakeFailure());
  }
}

TEST(TranscriptLogTest, MessageDataIsCountedAndServerBytesAreEscaped) {
  LogFile file;
  TranscriptLog log;
  log.SetPath(file.Path());
  FakeConnection c;
  c.SetLog(&log);
  c.incoming = {"220 hi\r\n", "250 hello\r\n"};
  ASSERT_EQ(c.ConnectServer("127.0.0.1", "", "", 0), 1);
  // The script is replaced once the greeting and EHLO are used up: one reply each for MAIL, RCPT,
  // DATA and the final dot.
  c.incoming = {"250 ok\r\n", "250 ok\r\n", "354 go\r\n", "250 queued \x1b[31m\x9b\xff\r\n"};
  std::size_t refused = 0;
  // The four lines are 12 + 2 + 10 + 6 = 30 bytes with their line ends. The log must give that
  // figure, so a dot doubled for sending before ".dot" is not counted.
  EXPECT_EQ(c.SubmitMemoryMessageTo("Subject: x\r\n\r\nline one\r\n.dot\r\n", "<a@b.test>",
                                    {"<c@d.test>"}, refused),
            MailConnection::Submission::kSent);
  // The Cyrillic letters must stay readable while the control byte 07 is escaped, unlike the
  // server's stray bytes 9B and FF above.
  log.Message("Не удается отправить сообщение\x07");
  log.EndCall();
  const std::string body = Body(file.Text());
  EXPECT_NE(body.find("-> MAIL FROM:<a@b.test>\n<- 250 ok\n-> RCPT TO:<c@d.test>\n<- 250 ok\n-> DATA\n"
                      "<- 354 go\n-> [message data: 4 lines, 30 bytes]\n-> .\n"
                      "<- 250 queued \\x1B[31m\\x9B\\xFF\n"
                      "!! Не удается отправить сообщение\\x07\n"),
            std::string::npos)
      << body;
  EXPECT_EQ(body.find("line one"), std::string::npos);
}

TEST(TranscriptLogTest, TurnsOverToDotOneBeforeTheCap) {
  LogFile file;
  {
    platform::File big;
    ASSERT_TRUE(big.Open(file.Path(), platform::File::Mode::Write));
    // Ten bytes are left below the cap, fewer than the 20 of a time stamp alone, so the very first
    // event has to turn the file over.
    ASSERT_TRUE(big.Write(std::string(static_cast<std::size_t>(detail::kMaxLogBytes) - 10, 'x')));
    ASSERT_TRUE(big.Close());
  }
  TranscriptLog log;
  log.SetPath(file.Path());
  log.Event("first after the turn-over");
  log.Event("second");
  log.EndCall();
  EXPECT_EQ(Body(file.Text()), "== first after the turn-over\n== second\n");
  platform::File old;
  ASSERT_TRUE(old.Open(file.Path() + ".1", platform::File::Mode::Read));
  // The filler has no log lines for Body to cut, so the old file is recognised by its size.
  EXPECT_EQ(old.Size(), detail::kMaxLogBytes - 10);
  // An older NAME.1 is replaced, and a file exactly at the cap is never passed.
  log.Event(std::string(3000, 'y'));
  log.EndCall();
  old.Close();
  ASSERT_TRUE(old.Open(file.Path() + ".1", platform::File::Mode::Read));
  EXPECT_EQ(old.Size(), detail::kMaxLogBytes - 10);
}

TEST(TranscriptLogTest, AnUnwritablePathFailsOnceAndNeverTheSession) {
  TranscriptLog log;
  log.SetPath("/nonexistent-folder/session.log");
  FakeConnection c;
  c.SetLog(&log);
  c.incoming = {"220 hi\r\n", "250 hello\r\n"};
  EXPECT_EQ(c.ConnectServer("127.0.0.1", "", "", 0), 1);
  log.EndCall();
  // Taking the failure also clears it, so the second call gives false. Further events on the same
  // path do not raise it again.
  EXPECT_TRUE(log.TakeFailure());
  EXPECT_FALSE(log.TakeFailure());
  log.Event("again");
  log.EndCall();
  EXPECT_FALSE(log.TakeFailure());
  // A new path makes the log ready to report once more, and here the failure is known right after
  // Event, without EndCall.
  log.SetPath("/nonexistent-folder/other.log");
  log.Event("again");
  EXPECT_TRUE(log.TakeFailure());
}

// A line that starts with no known verb is taken as an answer within a login and masked whole,
// even when empty. An AUTH line without an initial answer has nothing to hide and keeps its letter
// case.
TEST(TranscriptLogTest, MaskedCommandKeepsOnlyTheVerbAndMechanism) {
  const struct {
    const char* line;
    const char* shown;
  } rows[] = {
      {"AUTH PLAIN AHRlc3RlcgBzZWNyZXQ=\r\n", "AUTH PLAIN ****"},
      {"AUTH XOAUTH2\r\n", "AUTH XOAUTH2"},
      {"auth login\r\n", "auth login"},
      {"PASS secret\r\n", "PASS ****"},
      {"dGVzdGVy\r\n", "****"},
      {"\r\n", "****"},
  };
  for (const auto& row : rows) EXPECT_EQ(detail::MaskedCommand(row.line), row.shown) << row.line;
}

}  // namespace
}  // namespace tavrel::transport
