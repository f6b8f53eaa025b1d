// The transcript relay and its line filter.
#include "tavrel-host/transcript.h"

#include <cctype>
#include <cstdio>
#include <algorithm>

#include "tavrel-host/options.h"

namespace tavrel::tools {
namespace {

// One printed line at most this long: a server reply is outside input.
constexpr std::size_t kShownLine = 300;
// Each wait of the relay; the component's own time-outs are shorter.
constexpr int kRelayWaitMs = 700000;

std::string Upper(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

platform::Mutex& OutputLock() {
  static platform::Mutex lock;
  return lock;
}

void Show(const char* arrow, const std::string& line) {
  if (line.empty()) return;
  std::string shown = line.size() > kShownLine ? line.substr(0, kShownLine) + "..." : line;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') c = '?';
  platform::MutexLock hold(OutputLock());
  std::fprintf(stderr, "%s %s\n", arrow, shown.c_str());
  std::fflush(stderr);
}

}  // namespace

std::string TranscriptFilter::Client(const std::string& line) {
  if (inData_) {
    if (line != ".") {
      ++dataLines_;
      return "";
    }
    inData_ = false;
    return "[message data: " + std::to_string(dataLines_.exchange(0)) + " lines]\n.";
  }
  if (secretNext_.exchange(false)) return "********";
  const std::string upper = Upper(line);
  if (upper.rfind("PASS ", 0) == 0) return line.substr(0, 5) + "********";
  if (upper.rfind("AUTH ", 0) == 0) {
    const std::size_t space = line.find(' ', 5);
    return space == std::string::npos ? line : line.substr(0, space) + " ********";
  }
  if (upper == "DATA") dataCommand_ = true;
  if (upper.rfind("RETR ", 0) == 0 || upper.rfind("TOP ", 0) == 0) retrieving_ = true;
  return line;
}

std::string TranscriptFilter::Server(const std::string& line) {
  if (inMessage_) {
    if (line != ".") {
      ++messageLines_;
      return "";
    }
    inMessage_ = false;
    return "[message: " + std::to_string(messageLines_.exchange(0)) + " lines]\n.";
  }
  if (dataCommand_.exchange(false) && line.rfind("354", 0) == 0) inData_ = true;
  if (retrieving_.exchange(false) && line.rfind("+OK", 0) == 0) inMessage_ = true;
  // A challenge: what the component answers is part of the login.
  if (line.rfind("334", 0) == 0 || line == "+" || line.rfind("+ ", 0) == 0) secretNext_ = true;
  return line;
}

TranscriptRelay::~TranscriptRelay() { Stop(); }

bool TranscriptRelay::Start(const std::string& server, bool pop3, std::string& relayed,
                            std::string& error) {
  if (server.find("://") != std::string::npos) {
    error = "a TLS session has no readable transcript";
    return false;
  }
  socketsStarted_ = platform::StartSocketLayer();
  if (!socketsStarted_ || !listener_.Listen("127.0.0.1", 0)) {
    error = "no local port for the transcript relay";
    return false;
  }
  const ServerParts parts = SplitServer(server, pop3);
  relayed = "127.0.0.1:" + std::to_string(listener_.Port());
  thread_ = platform::Thread([this, parts] { Run(parts.host, parts.port); });
  return true;
}

void TranscriptRelay::Run(std::string host, std::uint16_t port) {
  // In short waits, so that Stop need not wait for a component that never came.
  bool accepted = false;
  for (int waited = 0; !accepted && !stopping_ && waited < 60000; waited += 200)
    accepted = listener_.Accept(client_, 200);
  listener_.Close();
  if (!accepted) return;
  if (!server_.Connect(host, port, 30000)) {
    Show("--", "cannot connect to " + host + " port " + std::to_string(port));
    client_.Close();
    return;
  }
  Show("--", "connected to " + host + " port " + std::to_string(port));
  platform::Thread upward([this] { Pump(client_, server_, true); });
  Pump(server_, client_, false);
  upward.Join();
}

void TranscriptRelay::Pump(platform::TcpSocket& from, platform::TcpSocket& to, bool fromClient) {
  const char* arrow = fromClient ? "->" : "<-";
  std::string pending;
  char buffer[16384];
  for (;;) {
    const long long got = from.Receive(buffer, sizeof buffer, kRelayWaitMs);
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::string shown = fromClient ? filter_.Client(line) : filter_.Server(line);
      for (std::size_t start = 0; start <= shown.size() && !shown.empty();) {
        const std::size_t cut = std::min(shown.find('\n', start), shown.size());
        Show(arrow, shown.substr(start, cut - start));
        start = cut + 1;
      }
    }
    // A line without an end never grows past what is shown of it.
    if (pending.size() > 65536) pending.erase(0, pending.size() - kShownLine);
    // Shown first: the last reply counts even when the other end has gone.
    if (!to.SendAll(buffer, static_cast<std::size_t>(got), kRelayWaitMs)) break;
  }
  // The component's end closing wakes the server's direction too.
  if (fromClient)
    to.ShutdownBoth();
  else
    to.ShutdownSend();
}

void TranscriptRelay::Stop() {
  stopping_ = true;
  thread_.Join();
  if (socketsStarted_) platform::StopSocketLayer();
  socketsStarted_ = false;
}

std::string TranscriptRelay::Route(const std::string& server, bool pop3, bool verbose,
                                   const char* command) {
  std::string relayed = server;
  std::string why;
  if (verbose && !Start(server, pop3, relayed, why)) {
    std::fprintf(stderr, "%s: -v: %s\n", command, why.c_str());
    relayed = server;
  }
  return relayed;
}

}  // namespace tavrel::tools
