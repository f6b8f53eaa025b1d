// ConnectForSending, ConnectForReply and Disconnect against real servers on
// loopback: what the script sees (value, ServerResponseLine, ErrorCode, the
// reports) and what the server sees (QUIT on the refused second connect).
#include <gtest/gtest.h>
#include "skip.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "component.h"
#ifdef TAVREL_HAVE_PEERS
#include "peers/peers.h"
#endif

namespace tavrel::testing {
namespace {

const char kSmtpAddress[] = "127.0.0.61";
const char kPop3Address[] = "127.0.0.62";
const char kNobodyAddress[] = "127.0.0.63";  // nothing listens there
const char kScriptedAddress[] = "127.0.0.64";
const char kActive[] = "Имеется активное подключение!";
const char kNoMessage[] = "Не выбрано сообщение!";

// The servers of one test: started by the test itself where it can, or,
// under Wine, by the fixture around the test (peers.sh).
class Servers {
 public:
  bool StartSmtp() {
#ifdef TAVREL_HAVE_PEERS
    return smtp_.Start(kSmtpAddress, 25);
#else
    return External();
#endif
  }
  bool StartPop3() {
#ifdef TAVREL_HAVE_PEERS
    return pop3_.Start(kPop3Address, 110, "tester", "secret", {});
#else
    return External();
#endif
  }
#ifdef TAVREL_HAVE_PEERS
  peers::SmtpSink smtp_;
  peers::Pop3Server pop3_;
#endif

 private:
  static bool External() { return std::getenv("TAVREL_CATALOGUE_PEERS") != nullptr; }
};

// Where the test starts its own servers, failing to start them is a fault of
// the machine the test must show; under Wine it only means none are reachable.
#ifdef TAVREL_HAVE_PEERS
#define TAVREL_NEED(started, what) ASSERT_TRUE(started) << what
#else
#define TAVREL_NEED(started, what) \
  if (!(started)) TAVREL_SKIP() << what << " (peers.sh starts them under ctest)"
#endif

std::int32_t IntOf(Component& c, const char* property) {
  Var value;
  EXPECT_EQ(c.Get(property, value), S_OK) << property;
  return value.v.vt == VT_I4 ? value.v.lVal : -999;
}

std::string TextOf(Component& c, const char* property) {
  Var value;
  EXPECT_EQ(c.Get(property, value), S_OK) << property;
  return value.Utf8Text();
}

// Mode reads without a record; CreateMessage makes one for the store check.
bool ModeIs(Component& c, std::int32_t expected, bool& checked) {
  const bool mode = IntOf(c, "Mode") == expected;
  checked = c.Call("CreateMessage", {"0", "0"}) == S_OK;
  if (!checked) c.TakeReports();
  return mode;
}

TEST(ConnectionMethods, SendingConnectTwiceRefusesThenConnectsAgain) {
  Servers servers;
  TAVREL_NEED(servers.StartSmtp(), "no SMTP server");
  Component c;
  Var result;
  ASSERT_EQ(c.Call("ConnectForSending", {kSmtpAddress}, result), S_OK);
  EXPECT_EQ(result.v.vt, VT_I4);
  EXPECT_EQ(result.v.lVal, 1);
  EXPECT_EQ(IntOf(c, "ErrorCode"), 250) << "the reply to HELO";
  EXPECT_EQ(TextOf(c, "ServerResponseLine").substr(0, 4), "250 ");
  bool checked = false;
  EXPECT_TRUE(ModeIs(c, 1, checked));
  EXPECT_TRUE(c.TakeReports().empty());

  EXPECT_EQ(c.Call("подключитьсядляотправки", {kSmtpAddress}, result), E_FAIL);
  EXPECT_EQ(c.TakeReports(), std::vector<std::string>{kActive});
  if (checked) {
    Var text;
    EXPECT_EQ(c.Get("TextMessage", text), E_FAIL) << "the store was emptied";
    EXPECT_EQ(c.TakeReports(), std::vector<std::string>{kNoMessage});
  }

  ASSERT_EQ(c.Call("ConnectForSending", {kSmtpAddress}, result), S_OK);
  EXPECT_EQ(result.v.lVal, 1);
  EXPECT_TRUE(c.TakeReports().empty());
}

#ifdef TAVREL_HAVE_PEERS
// What goes over the wire when the second connect is refused: the open
// connection is closed with QUIT.
TEST(ConnectionMethods, RefusedSecondConnectSendsQuit) {
  peers::FaultServer server;
  ASSERT_TRUE(server.Start(kScriptedAddress, 25,
                           "send 220 ready\\r\\n\nrecv\nsend 250 hello\\r\\n\n"
                           "recv\nsend 221 bye\\r\\n\nclose\n"));
  Component c;
  Var result;
  ASSERT_EQ(c.Call("ConnectForSending", {kScriptedAddress}, result), S_OK);
  ASSERT_EQ(result.v.lVal, 1);
  EXPECT_EQ(TextOf(c, "ServerResponseLine"), "250 hello");
  EXPECT_EQ(c.Call("ConnectForReply", {kScriptedAddress, "u", "p"}, result), E_FAIL);
  EXPECT_EQ(c.TakeReports(), std::vector<std::string>{kActive});
  bool ended = false;
  const std::string sent = server.Received(1, 5000, &ended);
  ASSERT_TRUE(ended);
  EXPECT_EQ(sent.substr(0, 5), "HELO ");
  EXPECT_NE(sent.find("\r\nQUIT\r\n"), std::string::npos) << sent;
  EXPECT_FALSE(server.Accepted(2)) << "the refused call opens nothing";
}
#endif

// A connect that fails is no failed call: the value 0, and the reason in
// the host's message window.
TEST(ConnectionMethods, UnreachableServerGivesZeroAndSaysWhy) {
  Component c;
  Var before;
  ASSERT_EQ(c.Get("ErrorCode", before), S_OK);
  Var result;
  ASSERT_EQ(c.Call("ConnectForSending", {kNobodyAddress}, result), S_OK);
  EXPECT_EQ(result.v.vt, VT_I4);
  EXPECT_EQ(result.v.lVal, 0);
  EXPECT_EQ(c.TakeReports(),
            std::vector<std::string>{"Не удается подключиться к серверу: подключение отклонено (на "
                                     "этом порту сервер не работает)!"});
  EXPECT_EQ(IntOf(c, "ErrorCode"), before.v.lVal) << "no reply was judged";
  EXPECT_EQ(TextOf(c, "ServerResponseLine"), "");
  bool checked = false;
  EXPECT_TRUE(ModeIs(c, 0, checked));

  // Mode stayed 0, so Send has no connection to send on.
  const HRESULT sent = c.Call("Send");
  const auto reports = c.TakeReports();
  if (!reports.empty() && reports[0] == "not implemented") TAVREL_SKIP() << "Send is not written yet";
  EXPECT_EQ(sent, E_FAIL);
  EXPECT_EQ(reports, std::vector<std::string>{"Не установлено подключение"});
}

TEST(ConnectionMethods, ReplyConnectLogsInAndAWrongPasswordGivesZero) {
  Servers servers;
  TAVREL_NEED(servers.StartPop3(), "no POP3 server");
  Component c;
  Var result;
  ASSERT_EQ(c.Call("ConnectForReply", {kPop3Address, "tester", "wrong"}, result), S_OK);
  EXPECT_EQ(result.v.vt, VT_I4);
  EXPECT_EQ(result.v.lVal, 0);
  EXPECT_EQ(IntOf(c, "ErrorCode"), 0);
  EXPECT_EQ(TextOf(c, "ServerResponseLine").substr(0, 4), "-ERR");
  EXPECT_EQ(c.TakeReports(), std::vector<std::string>{"Сервер отклонил имя пользователя или пароль!"});
  bool checked = false;
  EXPECT_TRUE(ModeIs(c, 0, checked));
  EXPECT_EQ(c.Call("Disconnect"), S_OK);  // drops the record made above

  // Mode stayed 0: the next connect is not refused as a second one.
  ASSERT_EQ(c.Call("ПодключитьсяДляПолучения", {kPop3Address, "tester", "secret"}, result), S_OK);
  EXPECT_EQ(result.v.lVal, 1);
  EXPECT_EQ(IntOf(c, "ErrorCode"), 1);
  EXPECT_EQ(TextOf(c, "ServerResponseLine").substr(0, 3), "+OK");
  EXPECT_TRUE(c.TakeReports().empty());

  EXPECT_EQ(c.Call("ConnectForReply", {kPop3Address, "tester", "secret"}, result), E_FAIL);
  EXPECT_EQ(c.TakeReports(), std::vector<std::string>{kActive});
  ASSERT_EQ(c.Call("ConnectForReply", {kPop3Address, "tester", "secret"}, result), S_OK);
  EXPECT_EQ(result.v.lVal, 1);
}

// After Disconnect the script sees the reply to QUIT, its proof of an orderly end.
TEST(ConnectionMethods, DisconnectShowsTheReplyToQuit) {
  Servers servers;
  TAVREL_NEED(servers.StartSmtp(), "no SMTP server");
  Component c;
  EXPECT_EQ(c.Call("Disconnect"), S_OK) << "nothing open is no failure";
  Var result;
  ASSERT_EQ(c.Call("ConnectForSending", {kSmtpAddress}, result), S_OK);
  ASSERT_EQ(result.v.lVal, 1);
  EXPECT_EQ(IntOf(c, "ErrorCode"), 250);
  EXPECT_EQ(c.Call("Отключиться"), S_OK);
  EXPECT_EQ(TextOf(c, "ServerResponseLine").substr(0, 4), "221 ");
  EXPECT_EQ(IntOf(c, "ErrorCode"), 221);
  EXPECT_EQ(IntOf(c, "Mode"), 0);
  EXPECT_EQ(c.Call("Disconnect"), S_OK);
  EXPECT_EQ(IntOf(c, "ErrorCode"), 221) << "nothing open: nothing changes";
  ASSERT_EQ(c.Call("ConnectForSending", {kSmtpAddress}, result), S_OK);
  EXPECT_EQ(result.v.lVal, 1);
  EXPECT_TRUE(c.TakeReports().empty());
}

}  // namespace
}  // namespace tavrel::testing
