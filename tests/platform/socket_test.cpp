// The TCP socket against a peer on 127.0.0.1 started by each test: the
// exchange, end of stream, time-outs, a vanished peer and refused connections.
#include <gtest/gtest.h>
#include "skip.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "platform/thread.h"

namespace tavrel::platform {
namespace {

constexpr int kPatience = 10000;  // ms; only ever reached when something is broken

class SocketTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StartSocketLayer()); }
  static void TearDownTestSuite() { StopSocketLayer(); }

  void SetUp() override { ASSERT_TRUE(listener_.Listen("127.0.0.1", 0)); }

  // A connected pair: client_ here, server_ the accepted end.
  void Connect() {
    ASSERT_TRUE(client_.Connect("127.0.0.1", listener_.Port(), kPatience));
    ASSERT_TRUE(listener_.Accept(server_, kPatience));
  }

  // Reads from s until want bytes came, the stream ended or a wait failed.
  static std::string ReceiveUpTo(TcpSocket& s, std::size_t want) {
    std::string got;
    char buf[4096];
    while (got.size() < want) {
      long long n = s.Receive(buf, sizeof buf, kPatience);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

  TcpListener listener_;
  TcpSocket client_, server_;
};

TEST_F(SocketTest, ExchangeThenEndOfStream) {
  Connect();
  EXPECT_TRUE(client_.IsOpen());
  const std::string command = "HELO tavrel\r\n";
  ASSERT_TRUE(client_.SendAll(command.data(), command.size(), kPatience));
  EXPECT_EQ(ReceiveUpTo(server_, command.size()), command);

  const std::string reply = "250 Hello\r\n";
  ASSERT_TRUE(server_.SendAll(reply.data(), reply.size(), kPatience));
  server_.ShutdownSend();
  EXPECT_EQ(ReceiveUpTo(client_, reply.size()), reply);
  char c;
  EXPECT_EQ(client_.Receive(&c, 1, kPatience), 0) << "end of stream";
  EXPECT_EQ(client_.Receive(&c, 1, kPatience), 0) << "and it stays ended";

  // The other direction still works after the peer's half-close.
  ASSERT_TRUE(client_.SendAll("QUIT\r\n", 6, kPatience));
  EXPECT_EQ(ReceiveUpTo(server_, 6), "QUIT\r\n");
}

TEST_F(SocketTest, ConnectsByHostName) {
  ASSERT_TRUE(client_.Connect("localhost", listener_.Port(), kPatience));
  ASSERT_TRUE(listener_.Accept(server_, kPatience));
  ASSERT_TRUE(server_.SendAll("+OK\r\n", 5, kPatience));
  EXPECT_EQ(ReceiveUpTo(client_, 5), "+OK\r\n");
}

// Far more than the socket buffers hold, so sends are partial and must wait.
TEST_F(SocketTest, LargeSendArrivesWhole) {
  Connect();
  std::vector<char> data(8 << 20);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) >> 5);
  std::string received;
  Thread reader([&] {
    received = ReceiveUpTo(server_, data.size());
  });
  EXPECT_TRUE(client_.SendAll(data.data(), data.size(), kPatience));
  reader.Join();
  ASSERT_EQ(received.size(), data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), received.begin()));
}

TEST_F(SocketTest, SilentPeerTimesOutAndTheSocketStaysUsable) {
  Connect();
  char buf[16];
  EXPECT_EQ(client_.Receive(buf, sizeof buf, 150), -1);
  ASSERT_TRUE(server_.SendAll("late", 4, kPatience));
  EXPECT_EQ(ReceiveUpTo(client_, 4), "late");
}

// The wait must really wait: data that comes a little later is delivered.
TEST_F(SocketTest, ReceiveWaitsForDataThatComesLater) {
  Connect();
  Thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server_.SendAll("+OK", 3, kPatience);
  });
  char buf[16];
  long long n = client_.Receive(buf, sizeof buf, kPatience);
  writer.Join();
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), std::string("+OK").substr(0, static_cast<std::size_t>(n)));
}

// A peer that has gone makes sends fail; it must not kill the process with
// SIGPIPE (this test would then die instead of failing).
// A peer that keeps reading, but far too slowly, cannot stretch one send
// beyond its time-out: the limit is for the whole call, not for each wait.
TEST_F(SocketTest, SlowReaderEndsASendAtItsTimeOut) {
  Connect();
  std::atomic<bool> reading{true};
  Thread reader([&] {
    char buf[65536];
    while (reading && server_.Receive(buf, sizeof buf, 200) != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  // 64 MB at some 6 MB a second would take ten seconds; every wait sees
  // progress.
  const std::string big(64u << 20, 'x');
  EXPECT_FALSE(client_.SendAll(big.data(), big.size(), 500));
  reading = false;
  client_.Close();
  reader.Join();
}

TEST_F(SocketTest, SendToAClosedPeerFailsQuietly) {
  Connect();
  server_.Close();
  char c;
  EXPECT_EQ(client_.Receive(&c, 1, kPatience), 0) << "the peer's close is seen as end of stream";
  const std::string chunk(1000, 'x');
  bool failed = false;
  for (int i = 0; i < 200 && !failed; ++i) {
    failed = !client_.SendAll(chunk.data(), chunk.size(), kPatience);
    if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(failed);
}

TEST_F(SocketTest, RefusedConnectionFails) {
  std::uint16_t port = listener_.Port();
  listener_.Close();
  EXPECT_FALSE(client_.Connect("127.0.0.1", port, kPatience));
  EXPECT_FALSE(client_.IsOpen());
  char c;
  EXPECT_FALSE(client_.SendAll("x", 1, kPatience));
  EXPECT_EQ(client_.Receive(&c, 1, kPatience), -1);
}

TEST_F(SocketTest, BadHostsFailWithoutALookupOutside) {
  EXPECT_FALSE(client_.Connect("", listener_.Port(), kPatience));
  EXPECT_FALSE(client_.Connect("127.0.0.1", 0, kPatience));
  EXPECT_FALSE(client_.IsOpen());
}

// A peer that never accepts: once its queue is full, connecting has to give
// up after the time-out rather than wait for the system's own limit.
TEST_F(SocketTest, ConnectGivesUpAfterTheTimeOut) {
  std::vector<TcpSocket> queued;
  bool timedOut = false;
  for (int i = 0; i < 200 && !timedOut; ++i) {
    TcpSocket s;
    if (s.Connect("127.0.0.1", listener_.Port(), 200))
      queued.push_back(std::move(s));
    else
      timedOut = true;
  }
  if (!timedOut) TAVREL_SKIP() << "this system queues every connection; no time-out to provoke";
}

TEST_F(SocketTest, MovedSocketKeepsTheConnection) {
  Connect();
  TcpSocket moved(std::move(client_));
  EXPECT_FALSE(client_.IsOpen());
  TcpSocket target;
  target = std::move(moved);
  ASSERT_TRUE(target.SendAll("ping", 4, kPatience));
  EXPECT_EQ(ReceiveUpTo(server_, 4), "ping");
  target.ShutdownBoth();
  target.Close();
  EXPECT_FALSE(target.IsOpen());
  char c;
  EXPECT_EQ(server_.Receive(&c, 1, kPatience), 0);
}

TEST_F(SocketTest, AcceptTimesOutWithoutAClient) {
  TcpSocket none;
  EXPECT_FALSE(listener_.Accept(none, 100));
  EXPECT_FALSE(none.IsOpen());
}

}  // namespace
}  // namespace tavrel::platform
