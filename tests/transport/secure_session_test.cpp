// The secure opening over a scripted socket, as one table of dialogues:
// what goes out before and after TLS ("<TLS>" marks the handshake), what the
// connection ends with, and why. Each dialogue also runs with the server's
// bytes arriving one at a time, except where the bytes arriving together
// is the point.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/sysinfo.h"
#include "transport/capabilities.h"
#include "transport/fake_connection.h"

namespace tavrel::transport {
namespace {

using testing::FakeConnection;
using F = ConnectFault;
using T = platform::TlsResult;

// Drives the secure opening by calling ConnectServer on a FakeConnection, which gets the server's
// replies beforehand and keeps what the client sends. The dialogue table compares result, fault
// and the whole sent text. Two further tests use the same connection after a login attempt: one
// looks for leaked secrets in the reply line, the other at when the second RETR goes out. The last
// test hands reply text straight to the capability parsers. In the tests with a connection the
// script has to be in place before ConnectServer, because the whole opening, handshake included,
// happens inside that call.
const char kPlainTester[] = "AHIhu5EsgoBnQSXdUYY=";  // NUL tester NUL secret
// What AUTH XOAUTH2 carries for the user "tester" with the secret "token". A row that expects this
// text must pass exactly that pair.
const char kXOAuth2Tester[] = "dXNlcj10ZXN0ZXIBYXV0aD1CZWFyZXIgdG9rZW4BAQ==";

// The rows fill these fields by position, so a field inserted in the middle shifts the values of
// the rows below. New fields belong at the end, with a default.
struct Dialogue {
  const char* name;
  std::string server;
  // Handed unchanged to ConnectServer as its last argument: 0 for the SMTP dialogues, 1 for the
  // POP3 ones.
  int pop3;
  std::string user;
  std::string secret;
  // One element is one arrival, so text after a go-ahead in the same element is there together
  // with it. Where the list ends too early, the client meets a lost connection, which some rows
  // rely on.
  std::deque<std::string> incoming;
  std::string sent;  // "HOST" stands for the computer name
  int result;
  F fault;
  // What the fake handshake reports. Rows that never get as far as "<TLS>" leave it at Ok, and a
  // few spell Ok out just to reach the next field.
  T tls = T::Ok;
  // False for the two rows with text behind a go-ahead, where splitting would take away the very
  // thing tested, and for the 70,000-byte CAPA list, which would become as many single pieces.
  bool splittable = true;
};

// The EHLO argument differs from machine to machine, so the expected text gets the real name at
// run time. The four letters are replaced wherever they stand; a row must not use them for
// anything else.
std::string Expand(std::string text) {
  std::string name;
  // ASSERT_TRUE cannot stand here: it leaves with a plain return, which a function returning a
  // string does not allow.
  EXPECT_TRUE(platform::ComputerName(name));
  // The search goes on behind the inserted name, otherwise a computer whose own name contains
  // "HOST" would loop forever. With the name "HOST1", "EHLO HOST" matches at 5 and the next search
  // starts at 10.
  for (std::size_t at = text.find("HOST"); at != std::string::npos; at = text.find("HOST", at + name.size()))
    text.replace(at, 4, name);
  return text;
}

TEST(SecureSessionTest, Dialogues) {
  // PLAIN over SMTP carries the credentials on the command line itself, with no round trip for a
  // prompt, so this is one line in the expected text.
  const std::string b = std::string("AUTH PLAIN ") + kPlainTester + "\r\n";
  // A row that ends with 1 has F::None, a row that ends with 0 names its fault. The same handshake
  // result can mean different faults: NotTls is DataBeforeTls after STARTTLS, where a go-ahead had
  // been given, but TlsFailed with smtps, where TLS comes first.
  const Dialogue rows[] = {
      {"capabilities before TLS are forgotten: PLAIN from the second EHLO",
       "smtp+starttls://mail.test", 0, "tester", "secret",
       {"220 hi\r\n", "250-hi\r\n250-AUTH LOGIN\r\n250 STARTTLS\r\n", "220 go ahead\r\n",
        "250-hi\r\n250 AUTH PLAIN\r\n", "235 ok\r\n"},
       "EHLO HOST\r\nSTARTTLS\r\n<TLS>EHLO HOST\r\n" + b, 1, F::None},
      {"LOGIN when only it is offered; the prompts' texts do not matter",
       "smtp+starttls://mail.test", 0, "tester", "secret",
       {"220 hi\r\n", "250-hi\r\n250-AUTH PLAIN\r\n250 STARTTLS\r\n", "220 go ahead\r\n",
        "250-hi\r\n250 AUTH=LOGIN\r\n", "334 VXNlciBOYW1lAA==\r\n", "334 UGFzc3dvcmQA\r\n",
        "235 ok\r\n"},
       "EHLO HOST\r\nSTARTTLS\r\n<TLS>EHLO HOST\r\nAUTH LOGIN\r\ndGVzdGVy\r\nc2VjcmV0\r\n", 1,
       F::None},
      {"implicit TLS comes before the greeting", "smtps://mail.test", 0, "", "",
       {"220 hi\r\n", "250 hi\r\n"}, "<TLS>EHLO HOST\r\n", 1, F::None},
      {"STARTTLS not offered: no fallback", "smtp+starttls://mail.test", 0, "tester", "secret",
       {"220 hi\r\n", "250-hi\r\n250 AUTH PLAIN\r\n"}, "EHLO HOST\r\n", 0, F::TlsNotOffered},
      {"STARTTLS refused", "smtp+starttls://mail.test", 0, "tester", "secret",
       {"220 hi\r\n", "250-hi\r\n250 STARTTLS\r\n", "454 not now\r\n"},
       "EHLO HOST\r\nSTARTTLS\r\n", 0, F::TlsNotOffered},
      {"text after the go-ahead", "smtp+starttls://mail.test", 0, "tester", "secret",
       {"220 hi\r\n", "250-hi\r\n250 STARTTLS\r\n", "220 go ahead\r\n250 AUTH PLAIN\r\n"},
       "EHLO HOST\r\nSTARTTLS\r\n", 0, F::DataBeforeTls, T::Ok, false},
      {"a first byte after the go-ahead that is no TLS", "smtp+starttls://mail.test", 0, "", "",
       {"220 hi\r\n", "250-hi\r\n250 STARTTLS\r\n", "220 go ahead\r\n"},
       "EHLO HOST\r\nSTARTTLS\r\n<TLS>", 0, F::DataBeforeTls, T::NotTls},
      {"implicit TLS against a plain server", "smtps://mail.test", 0, "", "", {"220 hi\r\n"},
       "<TLS>", 0, F::TlsFailed, T::NotTls},
      {"an expired certificate: nothing more is said", "smtps://mail.test", 0, "tester", "secret",
       {"220 hi\r\n"}, "<TLS>", 0, F::CertExpired, T::Expired},
      {"XOAUTH2 refused through its error challenge", "smtps://mail.test?auth=xoauth2", 0,
       "tester", "token", {"220 hi\r\n", "250 hi\r\n", "334 eyJzdGF0dXMiOiI0MDEifQ==\r\n", "535 no\r\n"},
       std::string("<TLS>EHLO HOST\r\nAUTH XOAUTH2 ") + kXOAuth2Tester + "\r\n\r\n", 0,
       F::AuthRefused},
      {"AUTH PLAIN refused", "smtps://mail.test", 0, "tester", "secret",
       {"220 hi\r\n", "250 AUTH PLAIN\r\n", "535 5.7.8 bad\r\n"}, "<TLS>EHLO HOST\r\n" + b, 0,
       F::AuthRefused},
      {"a user name with the plain form: nothing is opened", "mail.test", 0, "tester", "secret",
       {}, "", 0, F::LoginWithoutTls},
      {"STLS after CAPA, then USER and PASS", "pop3+stls://mail.test", 1, "tester", "secret",
       {"+OK hi\r\n", "+OK\r\nSTLS\r\nSASL PLAIN\r\n.\r\n", "+OK begin\r\n", "+OK\r\n",
        "+OK in\r\n"},
       "CAPA\r\nSTLS\r\n<TLS>USER tester\r\nPASS secret\r\n", 1, F::None},
      {"text after the STLS go-ahead", "pop3+stls://mail.test", 1, "tester", "secret",
       {"+OK hi\r\n", "+OK\r\nSTLS\r\n.\r\n", "+OK begin\r\n+OK logged in\r\n"},
       "CAPA\r\nSTLS\r\n", 0, F::DataBeforeTls, T::Ok, false},
      {"STLS not in CAPA", "pop3+stls://mail.test", 1, "tester", "secret",
       {"+OK hi\r\n", "+OK\r\nUSER\r\n.\r\n"}, "CAPA\r\n", 0, F::TlsNotOffered},
      {"CAPA refused counts as not offered", "pop3+stls://mail.test", 1, "tester", "secret",
       {"+OK hi\r\n", "-ERR no\r\n"}, "CAPA\r\n", 0, F::TlsNotOffered},
      {"XOAUTH2 over POP3 with SASL-IR from the CAPA after TLS", "pop3+stls://mail.test?auth=xoauth2",
       1, "tester", "token",
       {"+OK hi\r\n", "+OK\r\nSTLS\r\n.\r\n", "+OK begin\r\n", "+OK\r\nSASL-IR\r\n.\r\n",
        "+OK in\r\n"},
       std::string("CAPA\r\nSTLS\r\n<TLS>CAPA\r\nAUTH XOAUTH2 ") + kXOAuth2Tester + "\r\n", 1,
       F::None},
      {"XOAUTH2 over POP3 without SASL-IR waits for the +", "pop3s://mail.test?auth=xoauth2", 1,
       "tester", "token", {"+OK hi\r\n", "+OK\r\nSASL XOAUTH2\r\n.\r\n", "+ \r\n", "+OK in\r\n"},
       std::string("<TLS>CAPA\r\nAUTH XOAUTH2\r\n") + kXOAuth2Tester + "\r\n", 1, F::None},
      {"POP3 AUTH PLAIN refused", "pop3s://mail.test?auth=plain", 1, "tester", "secret",
       {"+OK hi\r\n", "+OK\r\n.\r\n", "+ \r\n", "-ERR [AUTH] failed\r\n"},
       std::string("<TLS>CAPA\r\nAUTH PLAIN\r\n") + kPlainTester + "\r\n", 0, F::AuthRefused},
      {"PASS refused after implicit TLS", "pop3s://mail.test", 1, "tester", "secret",
       {"+OK hi\r\n", "+OK\r\n", "-ERR [AUTH] failed\r\n"},
       "<TLS>USER tester\r\nPASS secret\r\n", 0, F::AuthRefused},
      // Only a negative reply is a refused login.
      {"the connection lost in the middle of AUTH", "smtps://mail.test", 0, "tester", "secret",
       {"220 hi\r\n", "250 AUTH PLAIN\r\n"}, "<TLS>EHLO HOST\r\n" + b, 0, F::ConnectionLost},
      {"AUTH LOGIN lost after the user name", "smtps://mail.test?auth=login", 0, "tester", "secret",
       {"220 hi\r\n", "250 AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n"},
       "<TLS>EHLO HOST\r\nAUTH LOGIN\r\ndGVzdGVy\r\n", 0, F::ConnectionLost},
      {"AUTH answered with garbage", "smtps://mail.test", 0, "tester", "secret",
       {"220 hi\r\n", "250 AUTH PLAIN\r\n", "23 ok\r\n"}, "<TLS>EHLO HOST\r\n" + b, 0,
       F::ProtocolError},
      {"PASS lost after implicit TLS", "pop3s://mail.test", 1, "tester", "secret",
       {"+OK hi\r\n", "+OK\r\n"}, "<TLS>USER tester\r\nPASS secret\r\n", 0, F::ConnectionLost},
      {"a CAPA list over 64 KiB", "pop3s://mail.test?auth=plain", 1, "tester", "secret",
       {"+OK hi\r\n", "+OK\r\n" + std::string(70000, 'X') + "\r\n.\r\n"}, "<TLS>CAPA\r\n", 0,
       F::ProtocolError, T::Ok, false},
      // Inside TLS a windows-1251 login goes as UTF-8: "Пётр" / "пароль".
      {"Cyrillic credentials in UTF-8", "pop3s://mail.test", 1, "\xCF\xB8\xF2\xF0",
       "\xEF\xE0\xF0\xEE\xEB\xFC", {"+OK hi\r\n", "+OK\r\n", "+OK in\r\n"},
       "<TLS>USER \xD0\x9F\xD1\x91\xD1\x82\xD1\x80\r\nPASS \xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C\r\n",
       1, F::None},
  };
  for (const Dialogue& row : rows) {
    // The second pass checks that replies are put together from fragments: the outcome may not
    // depend on how the bytes were cut.
    for (const bool bytewise : {false, true}) {
      if (bytewise && !row.splittable) continue;
      // A new connection for each pass, so that no unread bytes, fault or sent text carries over
      // from the one before.
      FakeConnection connection;
      connection.tlsResult = row.tls;
      if (bytewise) {
        // A piece such as "+OK hi\r\n" becomes eight elements of one character. A row without
        // replies stays empty here too.
        for (const std::string& piece : row.incoming)
          for (const char c : piece) connection.incoming.emplace_back(1, c);
      } else {
        connection.incoming = row.incoming;
      }
      const int result = connection.ConnectServer(row.server, row.user, row.secret, row.pop3);
      // EXPECT rather than ASSERT, so one wrong row does not hide the results of the rows after
      // it.
      EXPECT_EQ(result, row.result) << row.name;
      EXPECT_EQ(connection.connectFault, row.fault) << row.name;
      // The texts must be equal as a whole, so a command too many, such as credentials sent after
      // a bad certificate, fails as surely as a missing one.
      EXPECT_EQ(connection.Sent(), Expand(row.sent)) << row.name << (bytewise ? " (bytewise)" : "");
    }
  }
}

// A server that echoes what it refuses must not put the secret, plain or
// encoded, into the reply the script can read.
TEST(SecureSessionTest, RefusedSecretsAreMaskedInTheReplyLine) {
  // The refusals echo the credentials in different shapes: encoded for PLAIN and XOAUTH2, but as
  // the bare password for LOGIN, although the client had sent it encoded. Masking only what went
  // over the wire would miss that one.
  const struct {
    std::string server;
    std::string refusal;
  } rows[] = {
      {"smtps://mail.test", std::string("535 bad ") + kPlainTester + "\r\n"},
      {"smtps://mail.test?auth=login", "535 bad password secret\r\n"},
      {"smtps://mail.test?auth=xoauth2", std::string("535 ") + kXOAuth2Tester + "\r\n"},
  };
  for (const auto& row : rows) {
    FakeConnection connection;
    // XOAUTH2 is not in this list, yet its row still expects a 535 to a login: a mechanism named
    // in the server string is tried whether or not it is listed.
    connection.incoming = {"220 hi\r\n", "250 AUTH PLAIN LOGIN\r\n"};
    // LOGIN asks twice, for the name and for the password. Without these two prompts the 535 would
    // answer the bare AUTH LOGIN, before the password had been sent.
    if (row.server.find("login") != std::string::npos) {
      connection.incoming.push_back("334 a\r\n");
      connection.incoming.push_back("334 b\r\n");
    }
    connection.incoming.push_back(row.refusal);
    // Has to be the secret inside the encoded text of the row. With another one the echo would not
    // hold what was sent, and the searches below would prove nothing.
    const std::string secret = row.server.find("xoauth2") != std::string::npos ? "token" : "secret";
    EXPECT_EQ(connection.ConnectServer(row.server, "tester", secret, 0), 0);
    EXPECT_EQ(connection.connectFault, F::AuthRefused) << row.server;
    // The masking must leave the code alone, since a script still needs to see why the login
    // failed.
    EXPECT_EQ(connection.replyCode, 535);
    // All the forms are searched for in each row, not just the one that its server echoes.
    EXPECT_EQ(connection.replyLine.find(secret), std::string::npos) << connection.replyLine;
    EXPECT_EQ(connection.replyLine.find(kPlainTester), std::string::npos) << connection.replyLine;
    EXPECT_EQ(connection.replyLine.find(kXOAuth2Tester), std::string::npos) << connection.replyLine;
  }
}

// RETR of the next message goes at once only to a server that listed
// PIPELINING in a CAPA read under TLS; otherwise after the end line. What
// is read stays the message either way.
TEST(SecureSessionTest, PipeliningOnlyWhenTheCapaUnderTlsOffersIt) {
  // In the STLS row PIPELINING stands in the CAPA before TLS, and the replies after the handshake
  // are just those to USER and PASS. The early offer must therefore be forgotten, not confirmed by
  // a second CAPA.
  const struct {
    const char* what;
    std::string server;
    std::deque<std::string> login;  // up to and with the reply that logs in
    bool atOnce;
  } rows[] = {
      {"offered under implicit TLS", "pop3s://mail.test?auth=plain",
       {"+OK hi\r\n", "+OK\r\nSASL PLAIN\r\nPIPELINING\r\n.\r\n", "+ \r\n", "+OK in\r\n"}, true},
      {"not offered", "pop3s://mail.test?auth=plain",
       {"+OK hi\r\n", "+OK\r\nSASL PLAIN\r\n.\r\n", "+ \r\n", "+OK in\r\n"}, false},
      {"offered only before STLS", "pop3+stls://mail.test",
       {"+OK hi\r\n", "+OK\r\nSTLS\r\nPIPELINING\r\n.\r\n", "+OK begin\r\n", "+OK\r\n", "+OK in\r\n"},
       false},
      {"the plain form sends no CAPA", "mail.test", {"+OK hi\r\n", "+OK\r\n", "+OK in\r\n"}, false},
  };
  for (const auto& row : rows) {
    // Puts the row's name on every failure in this pass, including the checks that print nothing
    // of their own.
    SCOPED_TRACE(row.what);
    FakeConnection connection;
    connection.incoming = row.login;
    // Ends the whole test on failure, since the steps below mean nothing without a login.
    ASSERT_EQ(connection.ConnectServer(row.server, "tester", "secret", 1), 1);
    EXPECT_EQ(connection.Sent().find("CAPA") != std::string::npos, row.server != "mail.test");
    // Drops the login commands, so that the counts below begin with the first RETR.
    connection.sends.clear();
    // Without pipelining the next reply can only come after its RETR.
    connection.incoming = {"+OK first\r\nline\r\n", ".\r\n+OK second\r\nnext\r\n.\r\n"};
    // The pieces differ in where the second reply sits. With pipelining it shares a piece with the
    // end line of message 1; without, it is a piece of its own.
    if (!row.atOnce) connection.incoming = {"+OK first\r\nline\r\n", ".\r\n", "+OK second\r\nnext\r\n.\r\n"};
    ASSERT_TRUE(connection.StartRetrieval(1));
    // Called in all rows on purpose: where pipelining was not offered it must send nothing, which
    // the count on the next line shows.
    connection.SendNextRetrievalEarly(2);
    EXPECT_EQ(connection.sends.size(), row.atOnce ? 2u : 1u) << "before the body is read";
    char buffer[64];
    std::string text;
    // Has to stop at the end line of message 1 even though, in the pipelined row, "+OK second" has
    // already arrived behind it.
    for (long long n; (n = connection.ReadRetrieved(buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(text, "line\r\n");
    // If RETR 2 went out early, this must just take its reply; otherwise it has to send the
    // command first.
    ASSERT_TRUE(connection.StartRetrieval(2));
    EXPECT_EQ(connection.replyLine, "+OK second");
    // Called while the body of message 2 is still unread, so finishing must cope with a message
    // nobody has read.
    EXPECT_TRUE(connection.FinishRetrieval());
    // The same for all rows: each RETR goes out once and in order, whether early or late.
    EXPECT_EQ(connection.sends, (std::vector<std::string>{"RETR 1\r\n", "RETR 2\r\n"}));
  }
}

// Keywords count as whole words in either case: "STARTTLSX", "XAUTH" and "PIPELINING-X" give
// nothing, while "auth=login" does. EHLO lines count only with the code 250, so the row with 220
// and 550 yields no capability.
TEST(CapabilitiesTest, EhloAndCapa) {
  const struct {
    std::string text;
    bool capa;
    // The last flag, initial, is true for all the EHLO rows, even the one that offers nothing; in
    // a CAPA list it takes SASL-IR.
    bool startTls, plain, login, xoauth2, initial;
    // Compared for CAPA rows only, so an EHLO row can leave it out.
    bool pipelining = false;
  } rows[] = {
      {"250-mail\r\n250-AUTH PLAIN LOGIN\r\n250 STARTTLS\r\n", false, true, true, true, false, true},
      {"250-mail\r\n250-auth=login xoauth2\r\n250 SIZE 10\r\n", false, false, false, true, true, true},
      {"250-mail\r\n250-STARTTLSX\r\n250 XAUTH PLAIN\r\n", false, false, false, false, false, true},
      {"220-STARTTLS\r\n550 AUTH PLAIN\r\n", false, false, false, false, false, true},
      {"STLS\r\nSASL PLAIN XOAUTH2\r\nSASL-IR\r\n", true, true, true, false, true, true},
      {"USER\r\npipelining\r\nPIPELINING-X\r\n", true, false, false, false, false, false, true},
      {"PIPELININGX\r\nXPIPELINING\r\n", true, false, false, false, false, false, false},
      {"USER\r\nSASL\r\nstls\n", true, true, false, false, false, false},
      {"", true, false, false, false, false, false},
  };
  for (const auto& row : rows) {
    // The two parsers take different text: EHLO lines still carry their reply codes, while CAPA
    // lines come without the "+OK" and the closing period.
    const detail::Capabilities caps =
        row.capa ? detail::ParseCapaLines(row.text) : detail::ParseEhloReply(row.text);
    EXPECT_EQ(caps.startTls, row.startTls) << row.text;
    EXPECT_EQ(caps.authPlain, row.plain) << row.text;
    EXPECT_EQ(caps.authLogin, row.login) << row.text;
    EXPECT_EQ(caps.authXOAuth2, row.xoauth2) << row.text;
    EXPECT_EQ(caps.initialResponse, row.initial) << row.text;
    if (row.capa) {
      EXPECT_EQ(caps.pipelining, row.pipelining) << row.text;
    }
  }
}

}  // namespace
}  // namespace tavrel::transport
