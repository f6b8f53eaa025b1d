// oauth= through the component's COM interfaces, in both builds (under Wine
// the SChannel side): the refresh against a local token endpoint answering
// as Google and Microsoft do and in the ways a broken one might, the access
// token accepted by the XOAUTH2 handlers of an SMTP server and a POP3 fake,
// one refresh for two logins, RefreshToken after a rotation; and the
// protocol log of those sessions searched for every secret in every form.
// The servers are started around the test by oauth_peers.sh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "component.h"
#include "platform/files.h"
#include "send_calls.h"
#include "skip.h"
#include "transport/sasl.h"

namespace tavrel::testing {
namespace {

// Drives one component object through connect, send and disconnect, then judges the outcome from
// several sides: the returned value and reports, the properties read afterwards, and the files the
// servers and the component write. Server() builds the connection string, Call() makes the login
// and collects its reports, and ReadAll() with Count() turns a log into numbers. The servers' logs
// grow while the servers run, so a test either compares them with a reading taken beforehand or
// counts on finding no earlier entries of its kind. A kept access token lives in the component
// object, which makes the scope of each Component variable part of what is tested.
constexpr char kRefresh[] = "1//refresh-secret";
// Has to equal the token the endpoint hands out. It is used just to search the protocol log, where
// a stale value would match nothing and the search would pass without proving anything.
constexpr char kAccess[] = "ya29.access/token";
constexpr char kClientSecret[] = "GOCSPX-client&secret";  // "&" travels as %26

// Under Wine, drive Z: stands by default for the Unix root, so "/tmp/p" with "pki/ca.pem" becomes
// "Z:\tmp\p\pki\ca.pem". With the variable unset the result would start at the root; the fixture
// skips before that can matter.
std::string PeerPath(const std::string& relative) {
  const char* dir = std::getenv("TAVREL_OAUTH_PEERS");
  std::string path = std::string(dir ? dir : "") + "/" + relative;
#ifdef _WIN32
  for (char& c : path)
    if (c == '/') c = '\\';
  path = "Z:" + path;
#endif
  return path;
}

// A file that cannot be opened reads as an empty string, so a count over it is 0 and a search for
// something forbidden passes. Pair such a search with one for text that must be there.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  // Moves on by one character, not by the length of the match, so overlapping matches count too:
  // "aa" is found twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Requests the endpoint has seen so far on a path.
int Refreshes(const std::string& path) {
  // The closing quote is part of the pattern, so a longer path that merely begins the same way is
  // not counted. The space after the colon must match how the endpoint writes its log.
  return Count(ReadAll(PeerPath("token.log")), "\"path\": \"" + path + "\"");
}

// The extra text is appended as it stands: it has to begin with "&" and be percent-encoded
// already. The ca= file serves the token endpoint's certificate as well as the mail server's; a
// failure row below leaves it out to show that.
std::string Server(const std::string& scheme, int port, const std::string& endpointPath,
                   const std::string& extra = "", int endpointPort = 24443) {
  return scheme + "://localhost:" + std::to_string(port) + "?ca=" + PeerPath("pki/ca.pem") +
         "&oauth=https://localhost:" + std::to_string(endpointPort) + endpointPath +
         "&client_id=tavrel-client" + extra;
}

struct Connect {
  std::int32_t value = -1;
  std::vector<std::string> reports;
};

// A refused login still returns S_OK; the failure shows as value 0 together with a report. A
// result that is not VT_I4 becomes -999, which no test expects. Taking the reports empties the
// component's list, so the next call sees just its own.
Connect Call(Component& c, const char* method, const std::string& server, const std::string& secret) {
  Var result;
  Connect outcome;
  EXPECT_EQ(c.Call(method, {server, "tester", secret}, result), S_OK) << server;
  outcome.value = result.v.vt == VT_I4 ? result.v.lVal : -999;
  outcome.reports = c.TakeReports();
  return outcome;
}

class HostOAuth : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("TAVREL_OAUTH_PEERS")) TAVREL_SKIP() << "oauth_peers.sh starts the servers under ctest";
  }
};

TEST_F(HostOAuth, RefreshedTokensLogInOverSmtpAndPop3) {
  const struct {
    const char* method;
    int port;
    const char* path;
    const char* rotated;  // RefreshToken afterwards
  } rows[] = {
      {"ConnectForSending", 24661, "/google", kRefresh},
      {"ConnectForSending", 24661, "/microsoft", "1//refresh-secret-rotated"},
      {"ConnectForSending", 24661, "/escapes", kRefresh},
      {"ConnectForSending", 24661, "/chunked", kRefresh},
      {"ConnectForSending", 24661, "/slow", kRefresh},
      {"ConnectForReply", 24662, "/google", kRefresh},
      {"ConnectForReply", 24662, "/microsoft", "1//refresh-secret-rotated"},
  };
  for (const auto& row : rows) {
    Component c;
    // A new object has no refresh token to show until a login has obtained one.
    EXPECT_EQ(TextOf(c, "RefreshToken"), "");
    // A bare "&" would end the parameter, hence %26 here. The request check at the end of the test
    // expects the decoded "client&secret" at the endpoint.
    const std::string server = Server(row.port == 24661 ? "smtps" : "pop3s", row.port, row.path,
                                      "&client_secret=GOCSPX-client%26secret");
    const Connect connected = Call(c, row.method, server, kRefresh);
    ASSERT_EQ(connected.value, 1) << row.path << " " << ::testing::PrintToString(connected.reports);
    EXPECT_TRUE(connected.reports.empty());
    EXPECT_EQ(TextOf(c, "RefreshToken"), row.rotated) << row.path;
    if (row.port == 24661) {
      // 235 is the SMTP reply for successful authentication.
      EXPECT_EQ(IntOf(c, "ErrorCode"), 235);
      ASSERT_TRUE(CreateFilled(c, 0, 0, "<a@example.test>", "<b@example.test>", "oauth", "text"));
      EXPECT_EQ(c.Call("Send"), S_OK) << ::testing::PrintToString(c.TakeReports());
    }
    EXPECT_EQ(c.Call("Disconnect"), S_OK);
  }
  // Five rows log in over SMTP and two over POP3, so a new row changes these totals. They are
  // absolute, not differences: earlier XOAUTH2 logins in the same logs would break them.
  EXPECT_EQ(Count(ReadAll(PeerPath("24661/auth.log")), "XOAUTH2 tester"), 5);
  EXPECT_EQ(Count(ReadAll(PeerPath("24662/auth.log")), "XOAUTH2 tester"), 2);
  // What the endpoint received: the grant, the client and its secret.
  const std::string requests = ReadAll(PeerPath("token.log"));
  // One unbroken string, so the fields must arrive in this order with nothing between them.
  EXPECT_NE(requests.find("\"grant_type\": [\"refresh_token\"], \"refresh_token\": [\"1//refresh-secret\"], "
                          "\"client_id\": [\"tavrel-client\"], \"client_secret\": [\"GOCSPX-client&secret\"]"),
            std::string::npos)
      << requests;
}

// Two logins within the token's life make one refresh, also when the
// second one gives the rotated token; a token that expires within the
// minute is never kept.
TEST_F(HostOAuth, TwoLoginsWithinTheTokensLifeMakeOneRefresh) {
  const struct {
    const char* path;
    int refreshes;
  } rows[] = {{"/microsoft", 1}, {"/short", 2}};
  for (const auto& row : rows) {
    // Other logins may already have asked on this path, so the difference is what counts.
    const int before = Refreshes(row.path);
    Component c;
    ASSERT_EQ(Call(c, "ConnectForSending", Server("smtps", 24661, row.path), kRefresh).value, 1);
    EXPECT_EQ(c.Call("Disconnect"), S_OK);
    // Passes on what RefreshToken reads now, as a script would. After /microsoft that is the
    // rotated token, not the one the first login was given, and the kept access token must still
    // be recognised as belonging to it.
    ASSERT_EQ(Call(c, "ConnectForReply", Server("pop3s", 24662, row.path), TextOf(c, "RefreshToken")).value, 1);
    EXPECT_EQ(c.Call("Disconnect"), S_OK);
    EXPECT_EQ(Refreshes(row.path) - before, row.refreshes) << row.path;
  }
  // Another object knows nothing of the first one's token.
  const int before = Refreshes("/google");
  // The object is created inside the loop, so the second pass starts with no kept token and has to
  // refresh again: two requests for two logins.
  for (int i = 0; i < 2; ++i) {
    Component c;
    ASSERT_EQ(Call(c, "ConnectForSending", Server("smtps", 24661, "/google"), kRefresh).value, 1);
  }
  EXPECT_EQ(Refreshes("/google") - before, 2);
}

TEST_F(HostOAuth, EachEndpointFailureHasItsMessage) {
  const std::string unreachable = "Не удается получить токен доступа: сервер авторизации недоступен!";
  // Has no final "!" because the rows complete it, with the HTTP status or, for /huge, without
  // one.
  const std::string badAnswer = "Сервер авторизации прислал ответ, который не является ответом OAuth 2.0";
  // The rows run from a refused token through unusable answers and failed connections to server
  // strings rejected outright. A 200 status is not enough: /notjson and /bearerless still fail. In
  // the row without ca=, the report names the authorization server's certificate, so the token
  // request comes before the mail login.
  const struct {
    std::string server;
    const char* secret;
    std::string report;
  } rows[] = {
      {Server("smtps", 24661, "/google"), "wrong-refresh-7",
       "Сервер авторизации отклонил токен обновления (invalid_grant: Token has been expired or revoked.)!"},
      {Server("smtps", 24661, "/http500"), kRefresh, badAnswer + " (HTTP 500)!"},
      {Server("smtps", 24661, "/huge"), kRefresh, badAnswer + "!"},
      {Server("smtps", 24661, "/notjson"), kRefresh, badAnswer + " (HTTP 200)!"},
      {Server("smtps", 24661, "/bearerless"), kRefresh, badAnswer + " (HTTP 200)!"},
      {Server("smtps", 24661, "/google", "", 24444), kRefresh,
       "Не удается получить токен доступа: сертификат сервера авторизации не является доверенным!"},
      {Server("pop3s", 24662, "/google", "", 1), kRefresh, unreachable},
      {"smtps://localhost:24661?oauth=https://localhost:24443/google&client_id=tavrel-client", kRefresh,
       "Не удается получить токен доступа: сертификат сервера авторизации не является доверенным!"},
      {"smtps://localhost:24661?oauth=google", kRefresh,
       "Неверная строка сервера: для oauth= нужен client_id=, а auth= может быть только xoauth2!"},
      {"smtps://localhost:24661?oauth=google&client_id=x&auth=plain", kRefresh,
       "Неверная строка сервера: для oauth= нужен client_id=, а auth= может быть только xoauth2!"},
      {"smtps://localhost:24661?oauth=http://localhost/token&client_id=x", kRefresh,
       "Неверная строка сервера: неверное значение параметра (auth=plain, login или xoauth2; "
       "ca=путь к файлу; oauth=google, microsoft, yandex, mailru или https://адрес)!"},
  };
  const std::string before = ReadAll(PeerPath("24661/auth.log"));
  for (const auto& row : rows) {
    Component c;
    const char* method = row.server.rfind("pop3", 0) == 0 ? "ConnectForReply" : "ConnectForSending";
    const Connect outcome = Call(c, method, row.server, row.secret);
    EXPECT_EQ(outcome.value, 0) << row.server;
    // Compares the whole list: a second report fails the test as surely as a wrong one.
    EXPECT_EQ(outcome.reports, std::vector<std::string>{row.report}) << row.server;
    EXPECT_EQ(TextOf(c, "RefreshToken"), "");
    EXPECT_EQ(ModeAfterCreate(c), 0);
  }
  // No login was tried with anything but a token from the endpoint.
  EXPECT_EQ(ReadAll(PeerPath("24661/auth.log")), before);
}

// The log of an OAuth session over SMTP and over POP3: every line in
// place, and none of the secrets in any form the wire or a server could
// give them.
TEST_F(HostOAuth, TheLogShowsTheSessionsAndNoSecret) {
  std::string folder;
  std::string log;
  ASSERT_TRUE(platform::TempDirectory(folder) && platform::MakeTempFile(folder, "log", log));
  Component c;
  // Set before the first connection, so that the token request is in the log as well.
  ASSERT_EQ(c.Set("LogFile", Var::Text(log).v), S_OK);
  EXPECT_EQ(TextOf(c, "LogFile"), log);
  const std::string extra = "&client_secret=GOCSPX-client%26secret";
  ASSERT_EQ(Call(c, "ConnectForSending", Server("smtps", 24661, "/microsoft", extra), kRefresh).value, 1);
  ASSERT_TRUE(CreateFilled(c, 0, 0, "<a@example.test>", "<b@example.test>", "logged", "one\r\ntwo"));
  ASSERT_EQ(c.Call("Send"), S_OK);
  EXPECT_EQ(c.Call("Disconnect"), S_OK);
  // Same object and the rotated token, so this login must use the kept access token; the log line
  // about an earlier refresh comes from here.
  ASSERT_EQ(Call(c, "ConnectForReply", Server("pop3s", 24662, "/microsoft", extra),
                 TextOf(c, "RefreshToken")).value, 1);
  EXPECT_EQ(c.Call("Disconnect"), S_OK);
  // A login meant to fail: it puts a refusal and one more secret in the way of the log. It also
  // shows that the token kept from /microsoft does not serve another endpoint with another refresh
  // token.
  EXPECT_EQ(Call(c, "ConnectForSending", Server("smtps", 24661, "/google"), "wrong-refresh-7").value, 0);
  const std::string text = ReadAll(log);
  // Each piece is searched for on its own, so their order is not checked. SMTP sends the response
  // on the AUTH line, logged as ****; the POP3 line ends right after the mechanism's name.
  for (const char* expected :
       {"== connect localhost port 24443 (token)", "-> POST /microsoft HTTP/1.1", "<- HTTP 200 [body:",
        "== access token refreshed, refresh token rotated", "== connect localhost port 24661",
        "== TLS started", "-> AUTH XOAUTH2 ****", "<- 235 ", "-> MAIL FROM:<a@example.test>",
        "-> [message data: ", "== access token kept from an earlier refresh",
        "== connect localhost port 24662", "-> AUTH XOAUTH2\n", "<- +OK logged in", "-> QUIT",
        "!! Сервер авторизации отклонил токен обновления (invalid_grant"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  // The message itself stays out of the log, where the "[message data: " line stands for it.
  EXPECT_EQ(text.find("Subject: logged"), std::string::npos);
  const std::string rotated = std::string(kRefresh) + "-rotated";
  // Besides the plain values, the list holds the percent-encoded forms the token request carries
  // ("1//" becomes "1%2F%2F") and the XOAUTH2 response built from user and access token.
  for (const std::string& secret :
       {std::string(kRefresh), rotated, std::string(kAccess), std::string(kClientSecret),
        std::string("GOCSPX-client%26secret"), std::string("1%2F%2Frefresh-secret"),
        transport::detail::XOAuth2Response("tester", kAccess), std::string("wrong-refresh-7")})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  platform::RemoveFile(log);
}

TEST_F(HostOAuth, AnUnwritableLogIsReportedOnceAsInformation) {
  Component c;
  const std::string path = PeerPath("no-such-folder/mail.log");
  ASSERT_EQ(c.Set("LogFile", Var::Text(path).v), S_OK);
  // Both passes use one object: the first login reports the log failure, the second must stay
  // silent. Both still return 1, so a missing log does not stop the mail.
  for (int i = 0; i < 2; ++i) {
    // Read directly, not through Call(), because the report's code is checked as well as its text;
    // clearing here keeps the first pass's report out of the second.
    c.host.reports.clear();
    Var result;
    ASSERT_EQ(c.Call("ConnectForSending", {Server("smtps", 24661, "/google"), "tester", kRefresh}, result), S_OK);
    EXPECT_EQ(result.v.lVal, 1);
    if (i == 0) {
      ASSERT_EQ(c.host.reports.size(), 1u);
      EXPECT_EQ(c.host.reports[0].wCode, 1005);
      EXPECT_EQ(c.host.reports[0].description,
                "Не удается записать протокол в файл, указанный в свойстве ФайлПротокола (LogFile); "
                "работа продолжается без протокола.");
    } else {
      EXPECT_TRUE(c.host.reports.empty());
    }
    EXPECT_EQ(c.Call("Disconnect"), S_OK);
  }
}

}  // namespace
}  // namespace tavrel::testing
