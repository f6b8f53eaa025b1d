// The transcript relay and its line filter.
#include "tavrel-host/transcript.h"

#include <cctype>
#include <cstdio>
#include <algorithm>

#include "charset/cp1251.h"
#include "tavrel-host/options.h"

namespace tavrel::tools {
namespace {

// One printed line at most this long: a server reply is outside input.
constexpr std::size_t kShownLine = 300;
// Each wait of the relay; the component's own time-outs are shorter.
constexpr int kRelayWaitMs = 700000;

bool StartsNoCase(const std::string& line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(line[i])) != prefix[i]) return false;
  return true;
}

bool SameNoCase(const std::string& line, std::string_view word) {
  return line.size() == word.size() && StartsNoCase(line, word);
}

platform::Mutex& OutputLock() {
  static platform::Mutex lock;
  return lock;
}

void Show(const char* arrow, const std::string& line) {
  if (line.empty()) return;
  std::string shown = TerminalSafe(line);
  if (shown.size() > kShownLine) {
    // Cut at a character's start, so the cut leaves no broken sequence.
    std::size_t cut = kShownLine;
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
    shown = shown.substr(0, cut) + "...";
  }
  platform::MutexLock hold(OutputLock());
  std::fprintf(stderr, "%s %s\n", arrow, shown.c_str());
  std::fflush(stderr);
}

}  // namespace

std::string TerminalSafe(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    const auto lead = static_cast<unsigned char>(line[i]);
    std::size_t length = lead < 0x80                   ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    bool valid = length > 0 && i + length <= line.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(line[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && c >= kLeast[length] && c <= 0x10FFFF && (c < 0xD800 || c >= 0xE000);
    if (!valid) {
      ++i;  // a stray byte: dropped
      continue;
    }
    const bool control = (c < 0x20 && c != '\t') || (c >= 0x7F && c < 0xA0);
    if (!control) out.append(line.substr(i, length));
    i += length;
  }
  return out;
}

TranscriptFilter::~TranscriptFilter() {
  for (std::string& secret : secrets_) Wipe(secret);
}

void TranscriptFilter::AddSecret(std::string_view secret) {
  if (secret.empty()) return;
  platform::MutexLock hold(secretsLock_);
  for (const std::string& known : secrets_)
    if (known == secret) return;
  // A session has a few secrets; a client that sends more is not a login.
  if (secrets_.size() < 16) secrets_.emplace_back(secret);
}

std::string TranscriptFilter::Masked(std::string line) {
  platform::MutexLock hold(secretsLock_);
  for (const std::string& secret : secrets_) {
    // Bounded: each replacement moves past the mask.
    for (std::size_t at = line.find(secret); at != std::string::npos;
         at = line.find(secret, at + 8))
      line.replace(at, secret.size(), "********");
  }
  return line;
}

std::string TranscriptFilter::Client(const std::string& line) {
  if (inData_) {
    if (line != ".") {
      ++dataLines_;
      return "";
    }
    inData_ = false;
    return "[message data: " + std::to_string(dataLines_.exchange(0)) + " lines]\n.";
  }
  if (secretNext_.exchange(false)) {
    AddSecret(line);
    return "********";
  }
  if (StartsNoCase(line, "PASS ")) {
    AddSecret(std::string_view(line).substr(5));
    return line.substr(0, 5) + "********";
  }
  if (StartsNoCase(line, "AUTH ")) {
    const std::size_t space = line.find(' ', 5);
    if (space == std::string::npos) return line;
    AddSecret(std::string_view(line).substr(space + 1));
    return line.substr(0, space) + " ********";
  }
  if (SameNoCase(line, "DATA")) dataCommand_ = true;
  if (StartsNoCase(line, "RETR ") || StartsNoCase(line, "TOP ")) retrieving_ = true;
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
  // A server may echo what it was sent.
  return Masked(line);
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
  // Room made once: the component's lines hold the login, and a growing
  // string would leave copies of it in freed memory.
  pending.reserve(65536 + sizeof buffer);
  for (;;) {
    const long long got = from.Receive(buffer, sizeof buffer, kRelayWaitMs);
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::string shown = fromClient ? filter_.Client(line) : filter_.Server(line);
      if (fromClient) Wipe(line);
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
  if (fromClient) {
    for (char& c : buffer) *static_cast<volatile char*>(&c) = '\0';
    Wipe(pending);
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
                                   const char* command, const std::string& password) {
  if (verbose && !password.empty()) {
    // As typed, and in the code page the component may send it in.
    filter_.AddSecret(password);
    std::string narrow = charset::Utf8ToCp1251(password);
    filter_.AddSecret(narrow);
    Wipe(narrow);
  }
  std::string relayed = server;
  std::string why;
  if (verbose && !Start(server, pop3, relayed, why)) {
    std::fprintf(stderr, "%s: -v: %s\n", command, why.c_str());
    relayed = server;
  }
  return relayed;
}

}  // namespace tavrel::tools
