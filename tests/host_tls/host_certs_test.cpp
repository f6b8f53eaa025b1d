// The certificate rules in both builds (under Wine the SChannel side),
// against cert_server.py's servers that tls_peers.sh starts, one for each
// certificate of make_pki.sh. The handshake is judged for names no
// resolver knows (the name checked is not the one connected to), then the
// script's view: a refused certificate gets its message and the server's
// log shows that no AUTH or PASS went out. Also a renegotiation that
// brings another certificate, a close_notify that ends a read, and the
// ca= file's path and size.
#include <gtest/gtest.h>
#include "skip.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "charset/cp1251.h"
#include "component.h"
#include "platform/files.h"
#include "platform/socket.h"
#include "platform/tls.h"
#include "send_calls.h"

namespace tavrel::testing {
namespace {

using platform::TlsResult;

std::string PeerPath(const std::string& relative) {
  const char* dir = std::getenv("TAVREL_TLS_PEERS");
  std::string path = std::string(dir ? dir : "") + "/" + relative;
#ifdef _WIN32
  for (char& c : path)
    if (c == '/') c = '\\';
  path = "Z:" + path;
#endif
  return path;
}

std::string ReadAll(const std::string& path) {
  platform::File file;
  std::string data;
  if (!file.Open(charset::Utf8ToCp1251(path), platform::File::Mode::Read)) return data;
  char buffer[4096];
  for (long long n; (n = file.Read(buffer, sizeof buffer)) > 0;) data.append(buffer, static_cast<std::size_t>(n));
  return data;
}

std::string ServerLog(int port) { return ReadAll(PeerPath("certs/" + std::to_string(port) + ".log")); }

std::string Ca() { return "?ca=" + PeerPath("pki/ca.pem"); }

class HostCerts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("TAVREL_TLS_PEERS")) TAVREL_SKIP() << "tls_peers.sh starts the servers under ctest";
    ASSERT_TRUE(platform::StartSocketLayer());
  }
  void TearDown() override { platform::StopSocketLayer(); }
};

struct Handshake {
  TlsResult result = TlsResult::Failed;
  std::string greeting;
};

// A handshake with server at address:port, checked against name.
Handshake Shake(const std::string& address, int port, const std::string& name) {
  Handshake outcome;
  platform::TcpSocket socket;
  if (!socket.Connect(address, static_cast<std::uint16_t>(port), 10000)) return outcome;
  platform::TlsChannel tls;
  outcome.result = tls.Handshake(socket, name, charset::Utf8ToCp1251(PeerPath("pki/ca.pem")), 30000);
  if (outcome.result == TlsResult::Ok) {
    char buffer[256];
    const long long n = tls.Receive(buffer, sizeof buffer, 10000);
    if (n > 0) outcome.greeting.assign(buffer, static_cast<std::size_t>(n));
  }
  return outcome;
}

std::string LastSni(const std::string& log) {
  const std::size_t at = log.rfind("SNI ");
  return at == std::string::npos ? "(none)" : log.substr(at + 4, log.find('\n', at) - at - 4);
}

TEST_F(HostCerts, HandshakeJudgesNamesAndStrength) {
  const char* const kNamed = "127.0.3.10";
  const char* const kLocal = "127.0.0.1";
  const struct {
    const char* address;
    int port;
    const char* name;
    TlsResult expected;
    const char* sni;  // what the server saw, for a handshake that passed
  } rows[] = {
      {kNamed, 24701, "tavrel.com", TlsResult::WrongName, ""},        // *.com
      {kNamed, 24702, "tavrel.test", TlsResult::WrongName, ""},       // *.test
      {kNamed, 24703, "foo.tavrel.test", TlsResult::WrongName, ""},   // f*.tavrel.test
      {kNamed, 24703, "f.tavrel.test", TlsResult::WrongName, ""},
      {kNamed, 24704, "mail.tavrel.test", TlsResult::Ok, "mail.tavrel.test"},  // *.tavrel.test
      {kNamed, 24704, "MAIL.Tavrel.Test", TlsResult::Ok, "MAIL.Tavrel.Test"},
      {kNamed, 24704, "tavrel.test", TlsResult::WrongName, ""},
      {kNamed, 24704, "a.mail.tavrel.test", TlsResult::WrongName, ""},
      {kNamed, 24705, "tavrel.co.uk", TlsResult::WrongName, ""},      // *.co.uk
      {kNamed, 24706, "127.0.3.10", TlsResult::Ok, "-"},              // IP:127.0.3.10
      {kNamed, 24706, "127.0.3.1", TlsResult::WrongName, ""},
      {kNamed, 24706, "localhost", TlsResult::WrongName, ""},         // its CN does not count
      {kNamed, 24707, "127.0.3.10", TlsResult::WrongName, ""},        // DNS:127.0.3.10
      {kNamed, 24708, "127.0.3.10", TlsResult::WrongName, ""},        // *.0.3.10, 127.0.3.*
      {kNamed, 24709, "127.0.3.10", TlsResult::WrongName, ""},        // CN 127.0.3.10 only
      {kLocal, 24710, "localhost", TlsResult::Ok, "localhost"},       // CN localhost only
      {kLocal, 24711, "localhost", TlsResult::WrongName, ""},         // CN beside a SAN
      {kLocal, 24712, "localhost", TlsResult::Weak, ""},              // MD5
      {kLocal, 24713, "localhost", TlsResult::Weak, ""},              // SHA-1
      {kLocal, 24714, "localhost", TlsResult::Weak, ""},              // RSA 1,024
      {kLocal, 24715, "localhost", TlsResult::Ok, "localhost"},       // ECDSA P-256
      {kLocal, 24717, "localhost", TlsResult::Weak, ""},              // an intermediate signed with SHA-1
      {kLocal, 24718, "localhost", TlsResult::Ok, "localhost"},
      {"::1", 24719, "::1", TlsResult::Ok, "-"},                      // IP:::1
  };
  for (const auto& row : rows) {
    const Handshake outcome = Shake(row.address, row.port, row.name);
    EXPECT_EQ(static_cast<int>(outcome.result), static_cast<int>(row.expected))
        << row.port << " " << row.name;
    if (row.expected == TlsResult::Ok) {
      EXPECT_EQ(outcome.greeting.substr(0, 4), "220 ") << row.port;
      // The greeting follows the server's note of the handshake.
      EXPECT_EQ(LastSni(ServerLog(row.port)), row.sni) << row.port << " " << row.name;
    }
  }
  // An ECDSA key below P-256: refused as weak, or not even agreed on by a
  // TLS library that no longer offers the curve; never accepted.
  const Handshake p224 = Shake(kLocal, 24716, "localhost");
  EXPECT_TRUE(p224.result == TlsResult::Weak || p224.result == TlsResult::Failed)
      << static_cast<int>(p224.result);
}

struct Connect {
  std::int32_t value = -1;
  std::vector<std::string> reports;
};

Connect Call(Component& c, const char* method, const std::string& server) {
  Var result;
  Connect outcome;
  EXPECT_EQ(c.Call(method, {server, "tester", "secret"}, result), S_OK) << server;
  outcome.value = result.v.vt == VT_I4 ? result.v.lVal : -999;
  outcome.reports = c.TakeReports();
  return outcome;
}

TEST_F(HostCerts, ARefusedCertificateGetsNoPassword) {
  const std::string wrongName = "Сертификат сервера выдан для другого имени!";
  const std::string weak =
      "Сертификат сервера подписан устаревшим алгоритмом или слишком коротким ключом!";
  const struct {
    const char* method;
    std::string server;
    int port;
    std::string report;  // empty: connected and logged in
  } rows[] = {
      {"ConnectForSending", "smtps://127.0.3.10:24706" + Ca(), 24706, ""},
      {"ConnectForSending", "smtps://[::1]:24719" + Ca(), 24719, ""},
      {"ConnectForSending", "smtps://127.0.3.10:24707" + Ca(), 24707, wrongName},
      {"ConnectForSending", "smtps://127.0.3.10:24708" + Ca(), 24708, wrongName},
      {"ConnectForSending", "smtps://127.0.3.10:24709" + Ca(), 24709, wrongName},
      {"ConnectForSending", "smtps://localhost:24710" + Ca(), 24710, ""},
      {"ConnectForSending", "smtps://localhost:24711" + Ca(), 24711, wrongName},
      {"ConnectForSending", "smtps://localhost:24712" + Ca(), 24712, weak},
      {"ConnectForSending", "smtps://localhost:24713" + Ca(), 24713, weak},
      {"ConnectForSending", "smtps://localhost:24714" + Ca(), 24714, weak},
      {"ConnectForSending", "smtps://localhost:24717" + Ca(), 24717, weak},
      {"ConnectForReply", "pop3s://127.0.3.10:24721" + Ca(), 24721, ""},
      {"ConnectForReply", "pop3s://127.0.3.10:24722" + Ca(), 24722, wrongName},
      {"ConnectForReply", "pop3s://127.0.3.10:24723" + Ca(), 24723, wrongName},
      {"ConnectForReply", "pop3s://localhost:24724" + Ca(), 24724, weak},
      {"ConnectForReply", "pop3s://localhost:24725" + Ca(), 24725, weak},
  };
  for (const auto& row : rows) {
    Component c;
    const Connect outcome = Call(c, row.method, row.server);
    const std::string log = ServerLog(row.port);
    const bool smtp = std::string(row.method) == "ConnectForSending";
    const std::string secretLine = smtp ? "AUTH " : "PASS ";
    if (row.report.empty()) {
      EXPECT_EQ(outcome.value, 1) << row.server << " " << ::testing::PrintToString(outcome.reports);
      EXPECT_NE(log.find(secretLine), std::string::npos) << row.server << "\n" << log;
      EXPECT_EQ(c.Call("Disconnect"), S_OK);
    } else {
      EXPECT_EQ(outcome.value, 0) << row.server;
      EXPECT_EQ(outcome.reports, std::vector<std::string>{row.report}) << row.server;
      EXPECT_EQ(log.find(secretLine), std::string::npos) << row.server << "\n" << log;
      EXPECT_EQ(log.find("USER "), std::string::npos) << row.server;
    }
  }
}

// The server sends close_notify and keeps the connection open: the read
// ends there, well before its time-out would.
TEST_F(HostCerts, CloseNotifyEndsARead) {
  platform::TcpSocket socket;
  ASSERT_TRUE(socket.Connect("127.0.0.1", 24740, 10000));
  platform::TlsChannel tls;
  ASSERT_EQ(static_cast<int>(tls.Handshake(socket, "localhost",
                                           charset::Utf8ToCp1251(PeerPath("pki/ca.pem")), 30000)),
            static_cast<int>(TlsResult::Ok));
  std::string received;
  long long n = 0;
  char buffer[256];
  // Each turn takes one receive; the greeting is a few of them at most.
  for (int turn = 0; turn < 100; ++turn) {
    n = tls.Receive(buffer, sizeof buffer, 20000);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(received, "220 localhost closing\r\n");
  EXPECT_EQ(n, 0) << "the end of the stream, not a time-out or an error";
  EXPECT_EQ(tls.Receive(buffer, sizeof buffer, 20000), 0);
}

// The server renegotiates (TLS 1.2) after the first exchange: with one
// for another name or from an unknown CA the read fails and nothing after
// the renegotiation arrives. With the same certificate the Linux build
// goes on; the Windows build refuses every renegotiation of TLS 1.2, as
// its provider may not show a new certificate.
TEST_F(HostCerts, ARenegotiatedCertificateIsCheckedAgain) {
#ifdef _WIN32
  const bool sameGoesOn = false;
#else
  const bool sameGoesOn = true;
#endif
  const struct {
    int port;
    bool goesOn;
  } rows[] = {{24741, sameGoesOn}, {24742, false}, {24743, false}};
  for (const auto& row : rows) {
    platform::TcpSocket socket;
    ASSERT_TRUE(socket.Connect("127.0.0.1", static_cast<std::uint16_t>(row.port), 10000));
    platform::TlsChannel tls;
    ASSERT_EQ(static_cast<int>(tls.Handshake(socket, "localhost",
                                             charset::Utf8ToCp1251(PeerPath("pki/ca.pem")), 30000)),
              static_cast<int>(TlsResult::Ok))
        << row.port;
    std::string received;
    char buffer[256];
    long long n = 0;
    // Each turn takes one receive, until the line that follows.
    for (int turn = 0; turn < 100 && received.find("220 before\r\n") == std::string::npos; ++turn) {
      n = tls.Receive(buffer, sizeof buffer, 20000);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    ASSERT_EQ(received, "220 before\r\n") << row.port;
    ASSERT_TRUE(tls.SendAll("NEXT\r\n", 6, 10000));
    received.clear();
    for (int turn = 0; turn < 100 && received.find('\n') == std::string::npos; ++turn) {
      n = tls.Receive(buffer, sizeof buffer, 20000);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    if (row.goesOn) {
      EXPECT_EQ(received, "250 after\r\n") << row.port;
    } else {
      EXPECT_EQ(received, "") << row.port;
      EXPECT_EQ(n, -1) << row.port;
    }
  }
}

// A ca= file under a Cyrillic path is found; one larger than the limit is
// refused before it is read, though it begins with the right CA.
TEST_F(HostCerts, CaFileByCyrillicPathAndSizeLimit) {
  {
    Component c;
    Var result;
    ASSERT_EQ(c.Call("ConnectForSending",
                     {"smtps://localhost:24718?ca=" + PeerPath("pki/Сертификаты/корень.pem")}, result),
              S_OK);
    EXPECT_EQ(result.v.lVal, 1) << ::testing::PrintToString(c.TakeReports());
  }
  const std::string big = PeerPath("pki/big-ca.pem");
  {
    platform::File file;
    ASSERT_TRUE(file.Open(charset::Utf8ToCp1251(big), platform::File::Mode::Write));
    ASSERT_TRUE(file.Write(ReadAll(PeerPath("pki/ca.pem"))));
    ASSERT_TRUE(file.Seek(platform::detail::kMaxCaFileBytes));
    ASSERT_TRUE(file.Write("\n", 1));
    ASSERT_TRUE(file.Close());
  }
  Component c;
  Var result;
  ASSERT_EQ(c.Call("ConnectForSending", {"smtps://localhost:24718?ca=" + big}, result), S_OK);
  EXPECT_EQ(result.v.lVal, 0);
  EXPECT_EQ(c.TakeReports(),
            std::vector<std::string>{"Не удается прочитать сертификаты из файла, указанного в параметре ca=!"});
  platform::RemoveFile(charset::Utf8ToCp1251(big));
}

}  // namespace
}  // namespace tavrel::testing
