// The secure forms against real servers on 127.0.0.1 with ports of their
// own: aiosmtpd with implicit TLS and STARTTLS (AUTH PLAIN, LOGIN, XOAUTH2),
// Dovecot with POP3S and STLS, and a test PKI made with openssl for the
// certificate cases. The certificates name localhost.
#include <gtest/gtest.h>

#include <string>

#include "peers/peers.h"
#include "platform/tls.h"
#include "transport/mail_connection.h"
#include "transport/support.h"

namespace tavrel::transport {
namespace {

using testing::TempMessage;

// Connects MailConnection to real and scripted servers on the loopback address and checks the
// return value, connectFault, the reply and what the server logged or stored. One set of test
// certificates is made for the whole suite and shared through a static pointer, while each test
// starts its own servers on ports no other test uses. Servers are bound by this number but
// addressed as localhost, since the certificates carry that name. Address strings take the CA path
// as an option, so leaving it out is itself a test case.
const char kLocal[] = "127.0.0.1";

class TlsPeerTest : public ::testing::Test {
 protected:
  // Runs once before the first test. A failed Make leaves pki null, and SetUp then fails each test
  // with the reason.
  static void SetUpTestSuite() {
#ifndef _WIN32
    pki = new peers::TestPki;
    if (!pki->Make()) {
      delete pki;
      pki = nullptr;
    }
#endif
  }
  static void TearDownTestSuite() {
    delete pki;
    pki = nullptr;
  }
  void SetUp() override {
    // Must come before the null check: on Windows the skip returns from SetUp, and no PKI is made
    // there.
    TAVREL_SKIP_WITHOUT_PEERS();
    ASSERT_NE(pki, nullptr) << "make_pki.sh failed";
  }
  // Opens the option list, so further options are appended with an ampersand. The path goes in
  // unescaped and must hold no ampersand or percent sign.
  std::string Ca() const { return "?ca=" + pki->Ca(); }

  static peers::TestPki* pki;
};

peers::TestPki* TlsPeerTest::pki = nullptr;

std::string Server(const std::string& scheme, int port, const std::string& options) {
  return scheme + "://localhost:" + std::to_string(port) + options;
}

// The component holds names and passwords in windows-1251; inside TLS they
// go as UTF-8, which aiosmtpd and Dovecot compare byte for byte. The
// password holds a no-break space (0xA0), which goes as a plain space.
TEST_F(TlsPeerTest, CyrillicCredentialsGoAsUtf8) {
  const std::string user = "\xCF\xB8\xF2\xF0";  // "Пётр" in windows-1251
  const std::string password = "\xEF\xE0\xF0\xEE\xEB\xFC\xA0\xB9" "1";  // "пароль", NBSP, "№1"
  peers::TlsSmtpServer smtp;
  ASSERT_TRUE(smtp.Start(kLocal, 14659, "implicit", pki->Cert("good"), pki->Key("good"),
                         {"--user", "Пётр", "--password", "пароль №1"}))
      << smtp.ServerLog();
  for (const char* option : {"", "&auth=login"}) {
    MailConnection connection{testing::PeerTimeouts()};
    EXPECT_EQ(connection.ConnectServer(Server("smtps", 14659, Ca() + option), user, password, 0), 1)
        << option << " " << connection.replyLine;
  }
  EXPECT_EQ(smtp.AuthLog(), "PLAIN Пётр\nLOGIN Пётр\n");

  // Dovecot takes no Cyrillic user names: the password carries the case.
  peers::Pop3Server pop3;
  ASSERT_TRUE(pop3.StartTls(kLocal, 11109, 19959, pki->Cert("good"), pki->Key("good"), "petr",
                            "пароль №1", {"Subject: x\r\n\r\ny\r\n"}))
      << pop3.ServerLog();
  for (const std::string& server : {Server("pop3s", 19959, Ca()), Server("pop3s", 19959, Ca() + "&auth=plain"),
                                    Server("pop3+stls", 11109, Ca())}) {
    MailConnection connection{testing::PeerTimeouts()};
    ASSERT_EQ(connection.ConnectServer(server, "petr", password, 1), 1)
        << server << " " << connection.replyLine;
    EXPECT_EQ(connection.MessageCount(), 1);
  }
}

// Each mechanism over each form, then a message, as the server stored it.
TEST_F(TlsPeerTest, SmtpLoginsAndSubmitsOverBothForms) {
  struct Case {
    const char* mode;
    const char* scheme;
    std::uint16_t port;
  };
  for (const Case& c : {Case{"implicit", "smtps", 14650}, Case{"starttls", "smtp+starttls", 15870}}) {
    // A new server for each form, so the log and the message count checked after the inner loop
    // cover this form alone.
    peers::TlsSmtpServer server;
    ASSERT_TRUE(server.Start(kLocal, c.port, c.mode, pki->Cert("good"), pki->Key("good")))
        << server.ServerLog();
    // With no auth option the server is expected to log PLAIN. For xoauth2 the token travels in
    // the password argument.
    const struct {
      const char* option;
      const char* secret;
      const char* logged;
    } logins[] = {
        {"", "secret", "PLAIN tester"},
        {"&auth=login", "secret", "LOGIN tester"},
        {"&AUTH=Plain", "secret", "PLAIN tester"},
        {"&auth=xoauth2", "token", "XOAUTH2 tester"},
    };
    std::string expectedLog;
    int sent = 0;
    for (const auto& login : logins) {
      MailConnection connection{testing::PeerTimeouts()};
      const std::string address = Server(c.scheme, c.port, Ca() + login.option);
      ASSERT_EQ(connection.ConnectServer(address, "tester", login.secret, 0), 1)
          << address << " " << connection.replyLine << server.ServerLog();
      // 235 is SMTP's reply to an accepted AUTH, so the login's answer is still in replyCode when
      // ConnectServer returns.
      EXPECT_EQ(connection.replyCode, 235) << address;
      expectedLog += std::string(login.logged) + "\n";
      TempMessage message("Subject: over TLS\r\n\r\n.leading dot\r\n");
      ASSERT_EQ(connection.SubmitMessage(message.Path(), "<a@example.test>", "<b@example.test>"), 1)
          << connection.replyLine;
      ++sent;
      connection.Quit();
    }
    EXPECT_EQ(server.AuthLog(), expectedLog);
    ASSERT_EQ(server.MessageCount(), sent);
    // aiosmtpd keeps the CR LF in front of the end line.
  EXPECT_EQ(server.Data(1), "Subject: over TLS\r\n\r\n.leading dot\r\n\r\n");

    // Without a login the session is still secured and can send, where the
    // server allows it (aiosmtpd needs no AUTH for MAIL).
    MailConnection anonymous{testing::PeerTimeouts()};
    EXPECT_EQ(anonymous.ConnectServer(Server(c.scheme, c.port, Ca()), "", "", 0), 1);
  }
}

TEST_F(TlsPeerTest, SmtpRefusalsSayWhy) {
  peers::TlsSmtpServer server;
  ASSERT_TRUE(server.Start(kLocal, 15871, "starttls", pki->Cert("good"), pki->Key("good")));
  const struct {
    std::string address;
    const char* user;
    const char* password;
    ConnectFault fault;
  } rows[] = {
      {Server("smtp+starttls", 15871, Ca()), "tester", "wrong-pass", ConnectFault::AuthRefused},
      {Server("smtp+starttls", 15871, Ca() + "&auth=login"), "tester", "wrong-pass",
       ConnectFault::AuthRefused},
      {Server("smtp+starttls", 15871, Ca() + "&auth=xoauth2"), "tester", "wrong-pass",
       ConnectFault::AuthRefused},
      {Server("smtp+starttls", 15871, ""), "tester", "secret", ConnectFault::CertUntrusted},
      {Server("smtp+starttls", 15871, "?ca=/nonexistent/ca.pem"), "tester", "secret",
       ConnectFault::CaUnreadable},
      {Server("smtp+starttls", 15871, "?ca=" + pki->Key("good")), "tester", "secret",
       ConnectFault::CaUnreadable},
      {"localhost:15871", "tester", "secret", ConnectFault::LoginWithoutTls},
      {"smtps://localhost:15871?verify=none", "tester", "secret", ConnectFault::BadServerString},
  };
  for (const auto& row : rows) {
    MailConnection connection{testing::PeerTimeouts()};
    EXPECT_EQ(connection.ConnectServer(row.address, row.user, row.password, 0), 0) << row.address;
    EXPECT_EQ(connection.connectFault, row.fault) << row.address;
    // replyLine is shown to the caller, so it must not repeat the password.
    EXPECT_EQ(connection.replyLine.find("wrong-pass"), std::string::npos) << connection.replyLine;
    // Only the AuthRefused rows get as far as the server's answer to a login, where 535 means bad
    // credentials.
    if (row.fault == ConnectFault::AuthRefused) {
      EXPECT_EQ(connection.replyCode, 535) << row.address;
    }
  }
  // The wrong passwords were answered with 535 and left no line, so the log holds accepted logins
  // only. The other rows use the right password on purpose: a login that went through despite the
  // fault would show here.
  EXPECT_EQ(server.AuthLog(), "");
}

// Every bad certificate is refused with its own reason, by both forms; the
// same CA file given as DER works as well as PEM.
TEST_F(TlsPeerTest, CertificatesAreChecked) {
  const struct {
    const char* cert;
    ConnectFault fault;
  } rows[] = {
      {"good", ConnectFault::None},
      {"expired", ConnectFault::CertExpired},
      {"wrongname", ConnectFault::CertWrongName},
      {"unknownca", ConnectFault::CertUntrusted},
      {"selfsigned", ConnectFault::CertUntrusted},
  };
  // Each certificate gets its own port, 14660 to 14664, so no server has to bind one that the
  // previous server has just left.
  std::uint16_t port = 14660;
  for (const auto& row : rows) {
    peers::TlsSmtpServer server;
    ASSERT_TRUE(server.Start(kLocal, port, "implicit", pki->Cert(row.cert), pki->Key(row.cert)));
    for (const std::string& ca : {pki->Ca(), pki->File("ca.der")}) {
      MailConnection connection{testing::PeerTimeouts()};
      // No user is given, so the good certificate can succeed without a login and a refusal comes
      // from the certificate check.
      const int connected = connection.ConnectServer(Server("smtps", port, "?ca=" + ca), "", "", 0);
      EXPECT_EQ(connected, row.fault == ConnectFault::None ? 1 : 0) << row.cert << " " << ca;
      EXPECT_EQ(connection.connectFault, row.fault) << row.cert << " " << ca;
    }
    ++port;
  }
}

TEST_F(TlsPeerTest, OutdatedOrMissingTlsIsRefused) {
  peers::TlsSmtpServer old;
  ASSERT_TRUE(old.Start(kLocal, 14670, "implicit", pki->Cert("good"), pki->Key("good"),
                        {"--tls10-only"}));
  peers::SmtpSink plain;
  ASSERT_TRUE(plain.Start(kLocal, 12525));
  // The two rows on 12525 meet the same plain server. smtps fails in the handshake, while
  // smtp+starttls can read the replies and finds no STARTTLS among them, hence the different
  // fault.
  const struct {
    std::string address;
    ConnectFault fault;
  } rows[] = {
      {Server("smtps", 14670, Ca()), ConnectFault::TlsFailed},
      {Server("smtps", 12525, Ca()), ConnectFault::TlsFailed},  // a plain server
      {Server("smtp+starttls", 12525, Ca()), ConnectFault::TlsNotOffered},
  };
  for (const auto& row : rows) {
    MailConnection connection{testing::PeerTimeouts()};
    EXPECT_EQ(connection.ConnectServer(row.address, "", "", 0), 0) << row.address;
    EXPECT_EQ(connection.connectFault, row.fault) << row.address;
  }
  EXPECT_EQ(plain.MessageCount(), 0);
}

// A plain server's greeting is no TLS record: the handshake says so at its
// first byte instead of waiting for the rest of a record.
TEST_F(TlsPeerTest, ImplicitTlsAgainstPlainServerStopsAtTheFirstByte) {
  peers::FaultServer server;
  // After the greeting the server keeps the connection open, so the client gets no close to end
  // its wait.
  ASSERT_TRUE(server.Start(kLocal, 12526, "send 220 plain server\\r\\n\nhang\n"));
  platform::TcpSocket socket;
  ASSERT_TRUE(socket.Connect("localhost", 12526, 10000));
  platform::TlsChannel tls;
  // TLS record types run from 20 to 24, and the greeting starts with '2', which is 50. Taken as a
  // record header, "220 p" would announce 8304 bytes that never come, and the handshake would sit
  // until its time limit.
  EXPECT_EQ(tls.Handshake(socket, "localhost", pki->Ca(), 60000), platform::TlsResult::NotTls);
  EXPECT_FALSE(tls.IsOpen());
}

// Bytes pushed after the "go ahead" would be read as if they came through
// TLS: the connection is refused and no credentials leave.
TEST_F(TlsPeerTest, TextAfterStartTlsGoAheadIsRefused) {
  peers::FaultServer server;
  // The go-ahead and the extra reply lines leave in one send, so that they arrive ahead of the
  // client's handshake.
  ASSERT_TRUE(server.Start(kLocal, 12527,
                           "send 220 ready\\r\\n\nrecv\nsend 250-hello\\r\\n250 STARTTLS\\r\\n\n"
                           "recv\nsend 220 go ahead\\r\\n250-AUTH PLAIN\\r\\n250 injected\\r\\n\n"
                           "hang\n"));
  MailConnection connection{testing::PeerTimeouts()};
  EXPECT_EQ(connection.ConnectServer(Server("smtp+starttls", 12527, Ca()), "tester", "secret", 0), 0);
  EXPECT_EQ(connection.connectFault, ConnectFault::DataBeforeTls);
  const std::string received = server.Received(1);
  EXPECT_EQ(received.find("AUTH"), std::string::npos) << received;
  // Shows that the client did reach STARTTLS; without this, the missing AUTH above would prove
  // nothing.
  EXPECT_NE(received.find("STARTTLS\r\n"), std::string::npos) << received;
}

TEST_F(TlsPeerTest, Pop3OverBothFormsWithALargeMessage) {
  // 20 MB in lines of 1,000 bytes, some of them led by a period.
  std::string big = "Subject: big\r\n\r\n";
  const std::string line = std::string(998, 'x') + "\r\n";
  const std::string dotted = "." + std::string(997, 'y') + "\r\n";
  for (int i = 0; big.size() < (20u << 20); ++i) big += i % 50 == 0 ? dotted : line;
  peers::Pop3Server server;
  ASSERT_TRUE(server.StartTls(kLocal, 11100, 19950, pki->Cert("good"), pki->Key("good"),
                              "tester", "secret", {"Subject: one\r\n\r\nfirst\r\n", big}))
      << server.ServerLog();
  for (const std::string& address :
       {Server("pop3s", 19950, Ca()), Server("pop3+stls", 11100, Ca())}) {
    MailConnection connection{testing::PeerTimeouts()};
    ASSERT_EQ(connection.ConnectServer(address, "tester", "secret", 1), 1)
        << address << " " << connection.replyLine << server.ServerLog();
    EXPECT_EQ(connection.MessageCount(), 2) << address;
    const auto path = connection.RetrieveMessage(2);
    ASSERT_TRUE(path.has_value()) << address;
    EXPECT_TRUE(testing::ReadFile(*path) == big) << address;
    platform::RemoveFile(*path);
    connection.Quit();
  }
  {
    MailConnection connection{testing::PeerTimeouts()};
    ASSERT_EQ(connection.ConnectServer(Server("pop3s", 19950, Ca()), "tester", "secret", 1), 1);
    const auto path = connection.RetrieveMessage(1);
    ASSERT_TRUE(path.has_value());
    platform::RemoveFile(*path);
    EXPECT_EQ(connection.DeleteMessage(1), 1);
    connection.Quit();
  }
  EXPECT_EQ(server.MaildirFileCount(), 1);

  const struct {
    std::string address;
    const char* password;
    ConnectFault fault;
  } refusals[] = {
      {Server("pop3s", 19950, Ca()), "wrong-pass", ConnectFault::AuthRefused},
      {Server("pop3+stls", 11100, Ca() + "&auth=plain"), "wrong-pass", ConnectFault::AuthRefused},
      {Server("pop3s", 19950, ""), "secret", ConnectFault::CertUntrusted},
      {Server("pop3s", 11100, Ca()), "secret", ConnectFault::TlsFailed},
      {Server("smtps", 19950, Ca()), "secret", ConnectFault::BadServerString},
  };
  for (const auto& row : refusals) {
    MailConnection connection{testing::PeerTimeouts()};
    EXPECT_EQ(connection.ConnectServer(row.address, "tester", row.password, 1), 0) << row.address;
    EXPECT_EQ(connection.connectFault, row.fault) << row.address << " " << connection.replyLine;
    EXPECT_EQ(connection.replyLine.find("wrong-pass"), std::string::npos);
  }
  MailConnection sasl{testing::PeerTimeouts()};
  EXPECT_EQ(sasl.ConnectServer(Server("pop3+stls", 11100, Ca() + "&auth=login"), "tester", "secret", 1),
            1)
      << sasl.replyLine;
}

}  // namespace
}  // namespace tavrel::transport
