// The token refresh against token_endpoint.py on 127.0.0.1, below the
// host: the certificate cases of the test PKI, a refused connection, an
// endpoint that never answers within the mail connection's deadline, and
// the cache of OAuthTokens (one refresh for two logins, the rotated token
// taken as the same login, a short-lived token never kept).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "peers/peers.h"
#include "transport/oauth.h"
#include "transport/support.h"

namespace tavrel::transport {
namespace {

const char kLocal[] = "127.0.0.1";
const char kRefresh[] = "1//refresh-secret";

class TokenPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVREL_SKIP_WITHOUT_PEERS();
    ASSERT_TRUE(pki_.Make());
  }
  OAuthOptions Options(int port, const std::string& path) const {
    OAuthOptions o;
    o.endpoint = "https://localhost:" + std::to_string(port) + path;
    o.clientId = "tavrel-client";
    o.clientSecret = "secret";
    return o;
  }
  peers::TestPki pki_;
};

TEST_F(TokenPeerTest, CertificatesConnectionsAndDeadlines) {
  const struct {
    const char* cert;
    int port;
  } servers[] = {{"good", 14443}, {"expired", 14444}, {"wrongname", 14445}, {"unknownca", 14446},
                 {"selfsigned", 14447}};
  peers::TokenEndpoint endpoints[5];
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(endpoints[i].Start(kLocal, static_cast<std::uint16_t>(servers[i].port),
                                   pki_.Cert(servers[i].cert), pki_.Key(servers[i].cert)))
        << endpoints[i].ServerLog();
  const struct {
    int port;
    const char* path;
    std::string ca;
    OAuthFault fault;
  } rows[] = {
      {14443, "/google", pki_.Ca(), OAuthFault::None},
      {14443, "/google", "", OAuthFault::CertUntrusted},  // the system's roots know no test CA
      {14444, "/google", pki_.Ca(), OAuthFault::CertUntrusted},
      {14445, "/google", pki_.Ca(), OAuthFault::CertUntrusted},
      {14446, "/google", pki_.Ca(), OAuthFault::CertUntrusted},
      {14447, "/google", pki_.Ca(), OAuthFault::CertUntrusted},
      {14443, "/google", pki_.Key("good"), OAuthFault::CaUnreadable},
      {14448, "/google", pki_.Ca(), OAuthFault::Unreachable},  // nothing listens
      {14443, "/stall", pki_.Ca(), OAuthFault::Unreachable},
      {14443, "/huge", pki_.Ca(), OAuthFault::BadAnswer},
  };
  for (const auto& row : rows) {
    OAuthTokens tokens;
    std::string token;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(tokens.AccessToken(Options(row.port, row.path), row.ca, "tester", kRefresh, {3000, 1500},
                                 nullptr, token),
              row.fault)
        << row.port << row.path << " " << row.ca;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << row.path;
    EXPECT_EQ(token.empty(), row.fault != OAuthFault::None);
    EXPECT_EQ(tokens.RefreshToken().empty(), row.fault != OAuthFault::None);
  }
  // Only the trusted endpoint saw a request, and the secrets went in the form.
  EXPECT_NE(endpoints[0].Requests().find("\"client_secret\": [\"secret\"]"), std::string::npos);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(endpoints[i].Requests(), "") << servers[i].cert;
}

TEST_F(TokenPeerTest, OneRefreshWhileTheTokenLives) {
  peers::TokenEndpoint endpoint;
  ASSERT_TRUE(endpoint.Start(kLocal, 14449, pki_.Cert("good"), pki_.Key("good")));
  const auto requests = [&](const std::string& path) {
    const std::string log = endpoint.Requests();
    int n = 0;
    for (std::size_t at = log.find("\"" + path + "\""); at != std::string::npos;
         at = log.find("\"" + path + "\"", at + 1))
      ++n;
    return n;
  };
  OAuthTokens tokens;
  std::string token;
  const HttpsDeadlines deadlines{5000, 5000};
  ASSERT_EQ(tokens.AccessToken(Options(14449, "/microsoft"), pki_.Ca(), "tester", kRefresh, deadlines,
                               nullptr, token), OAuthFault::None);
  EXPECT_EQ(token, "ya29.access/token");
  const std::string rotated = tokens.RefreshToken();
  EXPECT_EQ(rotated, std::string(kRefresh) + "-rotated");
  // The old token, the rotated one: the kept access token serves both.
  for (const std::string& refresh : {std::string(kRefresh), rotated}) {
    token.clear();
    ASSERT_EQ(tokens.AccessToken(Options(14449, "/microsoft"), pki_.Ca(), "tester", refresh, deadlines,
                                 nullptr, token), OAuthFault::None);
    EXPECT_EQ(token, "ya29.access/token");
  }
  EXPECT_EQ(requests("/microsoft"), 1);
  EXPECT_EQ(tokens.Refreshes(), 1);
  // Another user, scope or client is another login.
  OAuthOptions scoped = Options(14449, "/microsoft");
  scoped.scope = "https://outlook.office.com/SMTP.Send offline_access";
  ASSERT_EQ(tokens.AccessToken(scoped, pki_.Ca(), "tester", kRefresh, deadlines, nullptr, token),
            OAuthFault::None);
  ASSERT_EQ(tokens.AccessToken(Options(14449, "/microsoft"), pki_.Ca(), "other", kRefresh, deadlines,
                               nullptr, token), OAuthFault::None);
  EXPECT_EQ(requests("/microsoft"), 3);
  EXPECT_NE(endpoint.Requests().find("\"scope\": [\"https://outlook.office.com/SMTP.Send offline_access\"]"),
            std::string::npos);
  // A token of 60 seconds is gone before the next login.
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(tokens.AccessToken(Options(14449, "/short"), pki_.Ca(), "tester", kRefresh, deadlines,
                                 nullptr, token), OAuthFault::None);
  EXPECT_EQ(requests("/short"), 2);
  // A refused refresh token gives the provider's own words.
  EXPECT_EQ(tokens.AccessToken(Options(14449, "/google"), pki_.Ca(), "tester", "revoked-1", deadlines,
                               nullptr, token), OAuthFault::Refused);
  EXPECT_EQ(tokens.ErrorText(), "invalid_grant: Token has been expired or revoked.");
}

}  // namespace
}  // namespace tavrel::transport
