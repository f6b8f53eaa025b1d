// The secure forms through the component's COM interfaces, in both builds
// (under Wine the SChannel side): logins with each mechanism, a message
// with a 10 MB attachment, a 20 MB retrieval, and every refusal with the
// text the script's author reads. The servers are started around the test
// by tls_peers.sh; TAVREL_TLS_PEERS names its folder.
#include <gtest/gtest.h>
#include "skip.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "component.h"
#include "platform/files.h"
#include "send_calls.h"

namespace tavrel::testing {
namespace {

// The fixture's folder as this build's file names spell it.
std::string PeerPath(const std::string& relative) {
  // getenv returns null for an unset variable, and a std::string must not be built from null, so
  // the empty string stands in for it.
  const char* dir = std::getenv("TAVREL_TLS_PEERS");
  std::string path = std::string(dir ? dir : "") + "/" + relative;
#ifdef _WIN32
  for (char& c : path)
    if (c == '/') c = '\\';
  // Wine maps drive Z: to the Unix root, so /tmp/peers and pki/ca.pem become
  // Z:\tmp\peers\pki\ca.pem here. The slashes are turned first, as relative is written with / in
  // each test.
  path = "Z:" + path;
#endif
  return path;
}

// A file that can't be opened reads as an empty string, not as an error. The loops that probe
// numbered files (1.eml, 2.eml, received.1) rely on this: a number that was not used has size 0
// and contains no text to find. Binary mode keeps CR LF as the server stored it.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Begins with the ? of the option list, so a test adds more options with &, as in Ca() +
// "&auth=login".
std::string Ca() { return "?ca=" + PeerPath("pki/ca.pem"); }

std::string At(const std::string& scheme, int port, const std::string& options = Ca()) {
  return scheme + "://localhost:" + std::to_string(port) + options;
}

// These tests reach the network through Component alone, so the fixture has no socket layer to
// start or stop; it only keeps the bodies from running without their servers.
class HostTls : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("TAVREL_TLS_PEERS")) TAVREL_SKIP() << "tls_peers.sh starts the servers under ctest";
  }
};

// What one connect call left behind. value is 1 for a session and 0 for a refusal; reports holds
// the texts shown to the script's author, compared whole and in order.
struct Connect {
  std::int32_t value = -1;
  std::vector<std::string> reports;
};

// A refused connect still returns S_OK: the refusal shows in the result value and the reports, so
// S_OK is expected for every row. The reports are taken here, and the test that reuses one
// component depends on that, since it compares each row with its own report alone.
Connect Call(Component& c, const char* method, const std::string& server, const std::string& user,
             const std::string& password) {
  Var result;
  Connect outcome;
  EXPECT_EQ(c.Call(method, {server, user, password}, result), S_OK) << server;
  // lVal means something only for VT_I4. Any other type becomes -999, which equals neither 0 nor
  // 1, so the caller's comparison fails instead of passing on stray bits.
  outcome.value = result.v.vt == VT_I4 ? result.v.lVal : -999;
  outcome.reports = c.TakeReports();
  return outcome;
}

// The login logs are compared whole at the end, so the row order and the number of logins per port
// matter: a row added for 24651 or 25871 needs its line in the expected log. Later tests log in to
// the same servers, so this one has to run before them, against freshly started servers.
TEST_F(HostTls, SendsOverBothFormsWithEachMechanism) {
  const struct {
    std::string server;
    const char* secret;
  } rows[] = {
      {At("smtps", 24651), "secret"},
      {At("smtps", 24651, Ca() + "&auth=login"), "secret"},
      {At("smtps", 24651, Ca() + "&auth=xoauth2"), "token"},
      {At("smtps", 24651, "?ca=" + PeerPath("pki/ca.der")), "secret"},  // the CA as DER
      {At("smtp+starttls", 25871), "secret"},
      {At("SMTP+STARTTLS", 25871, Ca() + "&auth=LOGIN"), "secret"},
      {At("smtp+starttls", 25871, Ca() + "&auth=xoauth2"), "token"},
  };
  for (const auto& row : rows) {
    Component c;
    const Connect connected = Call(c, "ConnectForSending", row.server, "tester", row.secret);
    ASSERT_EQ(connected.value, 1) << row.server << " " << ::testing::PrintToString(connected.reports);
    EXPECT_TRUE(connected.reports.empty());
    // 235 is SMTP's reply to a successful AUTH, so this shows that a login took place and not just
    // a connect.
    EXPECT_EQ(IntOf(c, "ErrorCode"), 235) << row.server;
    ASSERT_TRUE(CreateFilled(c, 0, 0, "Sender <a@example.test>", "Reader <b@example.test>",
                             "over TLS", "text"));
    ASSERT_EQ(c.Call("Send"), S_OK) << ::testing::PrintToString(c.TakeReports());
    EXPECT_EQ(c.Call("Disconnect"), S_OK);
  }
  // Postfix with SASL through Dovecot, where it is installed.
  for (const char* option : {"", "&auth=login"}) {
    Component c;
    const Connect connected =
        Call(c, "ConnectForSending", At("smtp+starttls", 25872, Ca() + option), "tester", "secret");
    if (connected.value != 1 && connected.reports.empty()) {
      std::printf("Postfix is not running; its rows are skipped\n");
      break;
    }
    ASSERT_EQ(connected.value, 1) << ::testing::PrintToString(connected.reports);
    EXPECT_EQ(IntOf(c, "ErrorCode"), 235);
    ASSERT_TRUE(CreateFilled(c, 0, 0, "<a@example.test>", "<b@example.test>", "via Postfix", "t"));
    EXPECT_EQ(c.Call("Send"), S_OK) << ::testing::PrintToString(c.TakeReports());
  }
  {
    Component c;
    const Connect refused = Call(c, "ConnectForSending", At("smtp+starttls", 25872), "tester", "wrong");
    if (refused.value == 0 && !refused.reports.empty()) {
      EXPECT_EQ(refused.reports, std::vector<std::string>{"Сервер отклонил имя пользователя или пароль!"});
      EXPECT_EQ(IntOf(c, "ErrorCode"), 535);
    }
  }
  const std::string implicitLog = ReadAll(PeerPath("24651/mail/auth.log"));
  // One line for each row on this port, in order. Rows without auth= appear as PLAIN, the
  // mechanism taken by default; the last PLAIN is the row with the DER file.
  EXPECT_EQ(implicitLog, "PLAIN tester\nLOGIN tester\nXOAUTH2 tester\nPLAIN tester\n");
  EXPECT_EQ(ReadAll(PeerPath("25871/mail/auth.log")), "PLAIN tester\nLOGIN tester\nXOAUTH2 tester\n");

  // One parameter, as stored scripts call it: a secured session without AUTH.
  Component c;
  // With no user given the connect still succeeds.
  Var result;
  ASSERT_EQ(c.Call("ConnectForSending", {At("smtps", 24651)}, result), S_OK);
  EXPECT_EQ(result.v.lVal, 1);
}

// A server on ::1 alone, reached by its bracketed literal: the handshake
// runs over IPv6, and the certificate, which names only localhost, is
// refused for another name (an address is never sent as SNI).
TEST_F(HostTls, ReachesAServerOnIpv6Only) {
  Component c;
  // Written out by hand because At always names localhost. The brackets keep the colons of the
  // address apart from the one before the port.
  const Connect outcome =
      Call(c, "ConnectForSending", "smtps://[::1]:24657" + Ca(), "tester", "secret");
  EXPECT_EQ(outcome.value, 0);
  // Getting as far as judging the certificate is what proves that the IPv6 connection was made.
  EXPECT_EQ(outcome.reports, std::vector<std::string>{"Сертификат сервера выдан для другого имени!"});
  // Nothing listens on 127.0.0.1 there: the refused connection is named.
  const Connect ipv4 = Call(c, "ConnectForSending", "smtps://127.0.0.1:24657" + Ca(), "", "");
  EXPECT_EQ(ipv4.value, 0);
  EXPECT_EQ(ipv4.reports, std::vector<std::string>{"Не удается подключиться к серверу: подключение "
                                                   "отклонено (на этом порту сервер не работает)!"});
}

TEST_F(HostTls, SendsATenMegabyteAttachment) {
  std::string folder;
  std::string path;
  // The order in the condition matters: MakeTempFile needs the folder that TempDirectory fills in,
  // and && stops at the first failure.
  ASSERT_TRUE(platform::TempDirectory(folder) && platform::MakeTempFile(folder, "att", path));
  std::string data;
  // Builds 10 << 20 = 10,485,760 bytes without a random source. Each is the low byte of (i * 7919)
  // >> 3: i = 0 gives 0x00, i = 1 gives 989 = 0x3DD and so 0xDD, i = 2 gives 1979 = 0x7BB and so
  // 0xBB. The pattern repeats after 2,048 bytes and is binary, not text.
  for (std::size_t i = 0; data.size() < (10u << 20); ++i) data.push_back(static_cast<char>(i * 7919 >> 3));
  {
    // The file is closed before the component is given its path, and Write and Close are both
    // checked so that a cut-off file is not attached.
    platform::File file;
    ASSERT_TRUE(file.Open(path, platform::File::Mode::Write) && file.Write(data) && file.Close());
  }
  Component c;
  ASSERT_EQ(Call(c, "ConnectForSending", At("smtp+starttls", 25871), "tester", "secret").value, 1);
  ASSERT_TRUE(CreateFilled(c, 0, 0, "<a@example.test>", "<b@example.test>", "big", "see attached"));
  ASSERT_EQ(c.Call("AddAttachment", {path}), S_OK);
  ASSERT_EQ(c.Call("Send"), S_OK) << ::testing::PrintToString(c.TakeReports());
  EXPECT_EQ(c.Call("Disconnect"), S_OK);
  platform::RemoveFile(path);
  // The stored message holds the attachment in base64: about 4/3 of it.
  std::size_t largest = 0;
  // Which number this message got depends on what the server stored before, so the largest of the
  // first 19 is taken; the small messages of the other tests can't come near it.
  for (int n = 1; n < 20; ++n) {
    const std::size_t size = ReadAll(PeerPath("25871/mail/" + std::to_string(n) + ".eml")).size();
    if (size > largest) largest = size;
  }
  // Base64 writes 4 characters for every 3 bytes: 10,485,760 * 4 / 3 = 13,981,013. Headers and
  // line breaks come on top, so a complete message is strictly larger, while one cut short by more
  // than those falls below.
  EXPECT_GT(largest, data.size() * 4 / 3);
}

TEST_F(HostTls, RefusalsSayWhyAndNeverShowThePassword) {
  const std::string refusedLogin = "Сервер отклонил имя пользователя или пароль!";
  const std::string untrusted = "Сертификат сервера не является доверенным!";
  const std::string failed = "Не удается установить защищенное соединение с сервером!";
  const struct {
    const char* method;
    std::string server;
    const char* user;
    std::string report;  // empty: the plain form's silent failure
  } rows[] = {
      {"ConnectForSending", At("smtps", 24651), "tester", refusedLogin},
      {"ConnectForSending", At("smtp+starttls", 25871, Ca() + "&auth=login"), "tester", refusedLogin},
      {"ConnectForSending", At("smtps", 24651, Ca() + "&auth=xoauth2"), "tester", refusedLogin},
      {"ConnectForSending", At("smtps", 24652), "", "Срок действия сертификата сервера истек!"},
      {"ConnectForSending", At("smtps", 24653), "", "Сертификат сервера выдан для другого имени!"},
      {"ConnectForSending", At("smtps", 24654), "", untrusted},
      {"ConnectForSending", At("smtps", 24655), "", untrusted},
      {"ConnectForSending", At("smtps", 24651, ""), "", untrusted},
      {"ConnectForSending", At("smtps", 24656), "", failed},
      {"ConnectForSending", At("smtps", 22525), "", failed},
      {"ConnectForSending", At("smtp+starttls", 22525), "tester",
       "Сервер не поддерживает защищенное соединение!"},
      {"ConnectForSending", At("smtp+starttls", 22526), "tester",
       "Не удается установить защищенное соединение: сервер прислал данные до его начала!"},
      {"ConnectForSending", At("smtps", 24651, "?ca=" + PeerPath("pki/none.pem")), "",
       "Не удается прочитать сертификаты из файла, указанного в параметре ca=!"},
      {"ConnectForSending", "localhost:22525", "tester",
       "Имя пользователя и пароль передаются только по защищенному соединению: укажите сервер "
       "как smtps://сервер или smtp+starttls://сервер!"},
      {"ConnectForReply", At("pop3s", 29951), "tester", refusedLogin},
      {"ConnectForReply", At("pop3+stls", 21101, Ca() + "&auth=plain"), "tester", refusedLogin},
      {"ConnectForReply", At("pop3s", 24654), "tester", untrusted},
      {"ConnectForReply", "localhost:1", "tester",
       "Не удается подключиться к серверу: подключение отклонено (на этом порту сервер не работает)!"},
  };
  for (const auto& row : rows) {
    // A new component for each row, so no report or reply line of the row before can satisfy a
    // check.
    Component c;
    const Connect outcome = Call(c, row.method, row.server, row.user, "wrong-pass");
    EXPECT_EQ(outcome.value, 0) << row.server;
    const std::vector<std::string> expected =
        row.report.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.report};
    EXPECT_EQ(outcome.reports, expected) << row.server;
    // The reports were just compared whole, which rules the password out there; the server's last
    // reply line is the other text a script can show.
    EXPECT_EQ(TextOf(c, "ServerResponseLine").find("wrong-pass"), std::string::npos);
    EXPECT_EQ(ModeAfterCreate(c), 0) << row.server;
  }
  // Nothing after the injected text: no AUTH went out in the clear.
  for (int n = 1; n < 10; ++n)
    EXPECT_EQ(ReadAll(PeerPath("22526/received." + std::to_string(n))).find("AUTH"), std::string::npos);
}

// What a script can act on, in both builds: Mode read right after the
// connect, an empty From named before anything goes out (the messages
// stay), an empty body sent, the reply to QUIT after Disconnect; garbage and
// stray replies failing as the network, a connection lost during AUTH that
// is no refused login, and Cyrillic credentials as UTF-8 inside TLS.
TEST_F(HostTls, FailuresAScriptCanActOn) {
  // From is not set when this is reported, so the address inside the text is a fixed sample and
  // not a value of the script.
  const std::vector<std::string> badSender{"Неверный формат строки отправителя\"Имя <user@example.com>)\""};
  const std::vector<std::string> network{"Не удается отправить сообщение (Ошибка сетевой подсистемы)!"};
  {
    // The failed Send must leave both the session and the message usable: Mode stays 1, the
    // subject is still there, and after From is set the same message goes out without a new
    // CreateMessage.
    Component c;
    ASSERT_EQ(Call(c, "ConnectForSending", "localhost:22525", "", "").value, 1);
    EXPECT_EQ(IntOf(c, "Mode"), 1) << "readable with no message current";
    ASSERT_EQ(c.Call("CreateMessage", {"0", "0"}), S_OK);
    ASSERT_EQ(c.Set("Client", Var::Text("<b@example.test>").v), S_OK);
    ASSERT_EQ(c.Set("SubjectMessage", Var::Text("empty body").v), S_OK);
    EXPECT_EQ(c.Call("Send"), E_FAIL);
    EXPECT_EQ(c.TakeReports(), badSender);
    EXPECT_EQ(TextOf(c, "SubjectMessage"), "empty body") << "no reset: the message stays";
    EXPECT_EQ(IntOf(c, "Mode"), 1);
    ASSERT_EQ(c.Set("From", Var::Text("<a@example.test>").v), S_OK);
    EXPECT_EQ(c.Call("Send"), S_OK) << ::testing::PrintToString(c.TakeReports());
    EXPECT_EQ(c.Call("Disconnect"), S_OK);
    // 221 is SMTP's answer to QUIT; it has to stay readable after the connection is gone.
    EXPECT_EQ(TextOf(c, "ServerResponseLine").substr(0, 4), "221 ");
    EXPECT_EQ(IntOf(c, "ErrorCode"), 221);
  }
  bool stored = false;
  // The message's number is not known, so the stored files are searched for its subject until one
  // has it.
  for (int n = 1; n < 50 && !stored; ++n)
    stored = ReadAll(PeerPath("22525/mail/" + std::to_string(n) + ".eml")).find("Subject: empty body") !=
             std::string::npos;
  EXPECT_TRUE(stored) << "the message without a body was delivered";
  {
    // This server answers "25 ok", and an SMTP code has three digits. The line is kept for the
    // script to read but gives no code. Unlike the bad sender above, this ends the session, so
    // Mode falls to 0.
    Component c;
    ASSERT_EQ(Call(c, "ConnectForSending", "localhost:22527", "", "").value, 1);
    ASSERT_TRUE(CreateFilled(c, 0, 0, "<a@example.test>", "<b@example.test>", "garbage", "text"));
    EXPECT_EQ(c.Call("Send"), E_FAIL);
    EXPECT_EQ(c.TakeReports(), network) << "never \"the server refused the recipient\"";
    EXPECT_EQ(IntOf(c, "Mode"), 0);
    EXPECT_EQ(IntOf(c, "ErrorCode"), 0) << "garbage is no code";
    EXPECT_EQ(TextOf(c, "ServerResponseLine"), "25 ok");
  }
  {
    // The login succeeds; the failure comes only when the messages are asked for.
    Component c;
    ASSERT_EQ(Call(c, "ConnectForReply", "localhost:22528", "u", "p").value, 1);
    EXPECT_EQ(c.Call("SelectMessages"), E_FAIL);
    EXPECT_EQ(c.TakeReports(), std::vector<std::string>{"Не удается получить сообщения!"});
    EXPECT_EQ(IntOf(c, "Mode"), 0);
  }
  {
    // The user name drop makes the server close the connection during AUTH. The report must speak
    // of the network, since a script that reads "refused password" would ask its user for another
    // one.
    Component c;
    const Connect lost = Call(c, "ConnectForSending", At("smtps", 24651), "drop", "secret");
    EXPECT_EQ(lost.value, 0);
    EXPECT_EQ(lost.reports,
              std::vector<std::string>{"Соединение с сервером прервано (Ошибка сетевой подсистемы)!"});
  }
  // The no-break space and № are single bytes in CP1251 but two and three bytes in UTF-8, so a
  // password sent in the wrong charset would not match. PLAIN and LOGIN carry the credentials
  // differently, hence both.
  for (const std::string& option : {std::string(), std::string("&auth=login")}) {
    Component c;
    const Connect cyrillic =
        Call(c, "ConnectForSending", At("smtps", 24658, Ca() + option), "Пётр", "пароль\u00A0№1");
    EXPECT_EQ(cyrillic.value, 1) << option << ::testing::PrintToString(cyrillic.reports);
  }
  // The log holds names only; that the password arrived intact shows in the value 1 above.
  EXPECT_EQ(ReadAll(PeerPath("24658/mail/auth.log")), "PLAIN Пётр\nLOGIN Пётр\n");
}

// Each connect starts with empty reply fields and every failure says why.
// On 465 and 995 a server string without the implicit-TLS scheme meets a
// silent TLS server: after the short greeting wait the message names the
// fix, as it does at once for a TLS record on any port.
TEST_F(HostTls, FailedConnectsSayWhyAndShowNoEarlierReply) {
  const std::string implicitSmtp =
      "Сервер ждет защищенное соединение с первого байта (порт 465 ожидает smtps://): укажите "
      "сервер как smtps://сервер!";
  const std::string implicitPop3 =
      "Сервер ждет защищенное соединение с первого байта (порт 995 ожидает pop3s://): укажите "
      "сервер как pop3s://сервер!";
  // One component serves all rows on purpose. The login leaves 235 in ErrorCode, which a later
  // failure must not show as its own.
  Component c;
  ASSERT_EQ(Call(c, "ConnectForSending", At("smtps", 24651), "tester", "secret").value, 1);
  EXPECT_EQ(IntOf(c, "ErrorCode"), 235);
  EXPECT_EQ(c.Call("Disconnect"), S_OK);
  // The order matters: the refused POP3 login leaves an -ERR line, and the unknown host after it
  // must read as empty again. The 22529 row expects the text that names port 465, as that wording
  // is fixed. Names under .invalid are reserved never to resolve.
  const struct {
    const char* method;
    std::string server;
    const char* user;
    std::string report;
  } rows[] = {
      {"ConnectForSending", "smtp+starttls://localhost:465" + Ca(), "tester", implicitSmtp},
      {"ConnectForSending", "localhost:465", "", implicitSmtp},
      {"ConnectForReply", "pop3+stls://localhost:995" + Ca(), "tester", implicitPop3},
      {"ConnectForSending", "smtp+starttls://localhost:22529" + Ca(), "tester", implicitSmtp},
      {"ConnectForReply", At("pop3s", 29951), "tester", "Сервер отклонил имя пользователя или пароль!"},
      {"ConnectForSending", "nosuchhost.invalid", "", "Не удается подключиться к серверу: имя сервера не найдено!"},
  };
  for (const auto& row : rows) {
    const Connect outcome = Call(c, row.method, row.server, row.user, "wrong-pass");
    EXPECT_EQ(outcome.value, 0) << row.server;
    EXPECT_EQ(outcome.reports, std::vector<std::string>{row.report}) << row.server;
    // rfind with position 0 tests for a prefix. This row did reach the server and got an answer in
    // the session, so its reply line is filled and the checks for empty fields don't apply.
    if (row.report.rfind("Сервер отклонил", 0) == 0) {
      EXPECT_EQ(TextOf(c, "ServerResponseLine").substr(0, 4), "-ERR");
      continue;
    }
    EXPECT_EQ(TextOf(c, "ServerResponseLine"), "") << row.server << ": no earlier session's reply";
    EXPECT_EQ(IntOf(c, "ErrorCode"), 0) << row.server;
  }
}

// Every malformed server string is refused before anything is sent.
TEST_F(HostTls, MalformedServerStringsAreRefused) {
  // Every reason follows this one prefix. A failed connection would be reported in other words, so
  // the exact text also shows that the string itself was refused.
  const std::string prefix = "Неверная строка сервера: ";
  // The list of allowed parameters depends on the direction: seen= is offered for receiving but
  // unknown for sending. A known parameter with a bad value, such as max=0 or auth=cram-md5, gets
  // the text about values instead. 99999 is above the highest port, 65535.
  const struct {
    const char* method;
    const char* server;
    const char* reason;
  } rows[] = {
      {"ConnectForSending", "smtp://localhost", "неизвестная схема (допустимы smtps://, "
                                                "smtp+starttls://, pop3s://, pop3+stls://, imaps://, "
                                                "imap+starttls://)!"},
      {"ConnectForSending", "pop3s://localhost", "для отправки используйте smtps:// или smtp+starttls://!"},
      {"ConnectForReply", "smtps://localhost",
       "для получения используйте pop3s://, pop3+stls://, imaps:// или imap+starttls://!"},
      {"ConnectForSending", "smtps://:465", "не указано имя сервера!"},
      {"ConnectForSending", "smtps://localhost:99999", "неверный номер порта!"},
      {"ConnectForReply", "pop3s://localhost?tls=off",
       "неизвестный параметр (допустимы auth=, ca=, oauth=, client_id=, client_secret=, scope=, seen=, "
       "max=, maxsize=, unseen= и moveto=)!"},
      {"ConnectForSending", "smtps://localhost?seen=x",
       "неизвестный параметр (допустимы auth=, ca=, oauth=, client_id=, client_secret= и scope=)!"},
      {"ConnectForReply", "pop3s://localhost/INBOX",
       "папка, unseen= и moveto= есть только у imaps:// и imap+starttls://!"},
      {"ConnectForReply", "imaps://localhost?max=0",
       "неверное значение параметра (auth=plain, login или xoauth2; ca=путь к файлу; oauth=google, "
       "microsoft, yandex, mailru или https://адрес)!"},
      {"ConnectForSending", "smtps://localhost?auth=cram-md5",
       "неверное значение параметра (auth=plain, login или xoauth2; ca=путь к файлу; oauth=google, "
       "microsoft, yandex, mailru или https://адрес)!"},
  };
  for (const auto& row : rows) {
    Component c;
    const Connect outcome = Call(c, row.method, row.server, "tester", "secret");
    EXPECT_EQ(outcome.value, 0) << row.server;
    EXPECT_EQ(outcome.reports, std::vector<std::string>{prefix + row.reason}) << row.server;
  }
}

// GetMessage steps through the records; their number.
int CountRecords(Component& c) {
  // Counts the calls that return S_OK with 1; the call that finds no further record is not
  // counted. The limit of 100 ends the loop should GetMessage never run out.
  int records = 0;
  for (Var more; records < 100; ++records) {
    if (c.Call("GetMessage", {}, more) != S_OK || more.v.lVal != 1) break;
    // Empties the variant before the next call writes its result into it.
    VariantClear(&more.v);
  }
  return records;
}

// With AUTH, the CAPA read under TLS lists PIPELINING, so the next RETR goes
// while the 20 MB message is still arriving.
TEST_F(HostTls, ReceivesTwentyMegabytesOverBothFormsAndDeletes) {
  for (const std::string& server :
       {At("pop3s", 29951), At("pop3+stls", 21101), At("pop3s", 29951, Ca() + "&auth=plain")}) {
    Component c;
    const Connect connected = Call(c, "ConnectForReply", server, "tester", "secret");
    ASSERT_EQ(connected.value, 1) << server << ::testing::PrintToString(connected.reports);
    Var selected;
    ASSERT_EQ(c.Call("SelectMessages", {}, selected), S_OK) << ::testing::PrintToString(c.TakeReports());
    EXPECT_EQ(selected.v.lVal, 1) << server;
    Var more;
    // The first step makes the small first record current, the second the big one, so the mailbox
    // must still be in its starting order here.
    ASSERT_EQ(c.Call("GetMessage", {}, more), S_OK);
    VariantClear(&more.v);
    ASSERT_EQ(c.Call("GetMessage", {}, more), S_OK);
    EXPECT_EQ(TextOf(c, "SubjectMessage"), "big");
    EXPECT_GT(TextOf(c, "TextMessage").size(), 20u << 20) << server;
    EXPECT_EQ(c.Call("Disconnect"), S_OK);
  }
  // Deletion comes after the three retrievals, which need both records. It uses up the mailbox: a
  // second run against the same servers would not find the big message in second place.
  Component c;
  ASSERT_EQ(Call(c, "ConnectForReply", At("pop3s", 29951), "tester", "secret").value, 1);
  ASSERT_EQ(c.Call("SelectMessages"), S_OK);
  Var more;
  ASSERT_EQ(c.Call("GetMessage", {}, more), S_OK);
  EXPECT_EQ(c.Call("Delete"), S_OK);
  // POP3 removes marked messages only when the session ends with QUIT, so the count has to wait
  // for this and use a new session.
  EXPECT_EQ(c.Call("Disconnect"), S_OK);
  ASSERT_EQ(Call(c, "ConnectForReply", At("pop3+stls", 21101), "tester", "secret").value, 1);
  ASSERT_EQ(c.Call("SelectMessages"), S_OK);
  // Two records less the deleted one. The count is taken through the other port, so both servers
  // must share one mailbox.
  EXPECT_EQ(CountRecords(c), 1);
}

}  // namespace
}  // namespace tavrel::testing
