// IMAP against a scripted server over real TLS, for the faults Dovecot
// will not show: a literal cut short, garbage, BYE in the middle of a
// fetch, a server that never tags its reply and one that dribbles. Each
// must end the session within the time-outs, never hang or crash.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "peers/peers.h"
#include "transport/imap_session.h"
#include "transport/mail_connection.h"
#include "transport/support.h"

namespace tavrel::transport {
namespace {

const char kLocal[] = "127.0.0.1";
const std::uint16_t kPort = 14993;

// TLS, the greeting and the replies up to SELECT, then the UID FETCH of
// message 1 (tag A0005) to which the row gives the answer.
std::string Opening() {
  return "tls\n"
         "send * OK [CAPABILITY IMAP4rev1 SASL-IR] hi\\r\\n\n"
         "recv\nsend A0001 OK [CAPABILITY IMAP4rev1 UIDPLUS] in\\r\\n\n"
         "recv\nsend * CAPABILITY IMAP4rev1 UIDPLUS\\r\\nA0002 OK\\r\\n\n"
         "recv\nsend * LIST () \".\" \"\"\\r\\nA0003 OK\\r\\n\n"
         "recv\nsend * 1 EXISTS\\r\\n* OK [UIDVALIDITY 9] v\\r\\nA0004 OK\\r\\n\n"
         "recv\n";
}

TEST(ImapPeerTest, FaultsEndTheSessionInTime) {
  TAVREL_SKIP_WITHOUT_PEERS();
  peers::TestPki pki;
  ASSERT_TRUE(pki.Make());
  const struct {
    const char* what;
    std::string script;
    bool started;        // StartFetch succeeds
    std::string body;    // what is read before the end
    bool complete;       // FinishFetch succeeds
  } rows[] = {
      {"a whole message", "send * 1 FETCH (UID 1 BODY[] {10}\\r\\nSubject:\\r\\n)\\r\\nA0005 OK\\r\\n",
       true, "Subject:\r\n", true},
      {"a literal cut short", "send * 1 FETCH (UID 1 BODY[] {900}\\r\\nSubject: x\\r\\n\nclose", true,
       "Subject: x\r\n", false},
      {"garbage", "send \\x00\\xff\\xfe garbage\\r\\n", false, "", false},
      {"BYE in the middle", "send * 1 FETCH (FLAGS ())\\r\\n* BYE going down\\r\\n", false, "", false},
      {"BYE after the literal", "send * 1 FETCH (UID 1 BODY[] {2}\\r\\nab)\\r\\n* BYE gone\\r\\n", true,
       "ab", false},
      {"never a tagged reply", "send * 1 FETCH (UID 1 BODY[] {2}\\r\\nab)\\r\\n\nhang", true, "ab", false},
      {"dribbling", "dribble 0.15 * 1 FETCH (UID 1 BODY[] {40}\\r\\n0123456789012345678901234567890123456789", false,
       "", false},
  };
  for (const auto& row : rows) {
    peers::FaultServer server;
    ASSERT_TRUE(server.StartTls(kLocal, kPort, Opening() + row.script, pki.Cert("good"), pki.Key("good")))
        << row.what;
    MailConnection c(Timeouts{3000, 1000, 1000});
    ASSERT_EQ(c.ConnectServer("imaps://localhost:" + std::to_string(kPort) + "?ca=" + pki.Ca(), "u",
                              "p", 1),
              1)
        << row.what;
    ImapSession& imap = *c.Imap();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(imap.StartFetch(1, false), row.started) << row.what;
    std::string body;
    bool finished = false;
    if (row.started) {
      char buffer[5];
      long long got = 0;
      while ((got = imap.ReadFetched(buffer, sizeof buffer)) > 0) body.append(buffer, static_cast<std::size_t>(got));
      finished = got == 0 && imap.FinishFetch();
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(body, row.body) << row.what;
    EXPECT_EQ(finished, row.complete) << row.what;
    EXPECT_EQ(imap.IsOpen(), row.complete) << row.what;
    EXPECT_LT(seconds, 10) << row.what << ": the time-outs bound every wait";
    c.Quit();
  }
}

}  // namespace
}  // namespace tavrel::transport
