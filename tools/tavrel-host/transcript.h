// -v: the protocol transcript of a plain SMTP or POP3 session. The
// component talks to a relay of ours on 127.0.0.1, which passes every byte
// on to the real server and writes each command and reply line to stderr,
// with passwords and AUTH data masked and message contents summed up as a
// count of lines. Sessions over TLS (a server string with a scheme) have no
// readable transcript and are not relayed: their certificate names the real
// host.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/socket.h"
#include "platform/thread.h"

namespace tavrel::tools {

// A line as a terminal may show it: valid UTF-8 without control
// characters (C0 but the tab, DEL, and C1 such as U+009B); a byte that is
// not part of valid UTF-8 is dropped, as a raw 0x9B would start a control
// sequence on an 8-bit terminal.
std::string TerminalSafe(std::string_view line);

// The masking and summing of one session's lines, kept apart from the
// sockets so that it can be tested on its own. Both directions share it.
class TranscriptFilter {
 public:
  TranscriptFilter() = default;
  ~TranscriptFilter();  // the secrets it learnt are wiped
  TranscriptFilter(const TranscriptFilter&) = delete;
  TranscriptFilter& operator=(const TranscriptFilter&) = delete;

  // A secret the server may echo (the password, in each form it may take
  // on the wire): masked wherever a server line holds it. The secrets a
  // client line carries (PASS, AUTH data) are learnt on the way.
  void AddSecret(std::string_view secret);
  // The line as it may be shown ("" when it is shown as part of a summary
  // instead); line has no line end. fromClient: sent by the component.
  std::string Client(const std::string& line);
  std::string Server(const std::string& line);

 private:
  std::string Masked(std::string line);
  platform::Mutex secretsLock_;
  std::vector<std::string> secrets_;
  std::atomic<bool> dataCommand_{false};  // DATA sent, its 354 awaited
  std::atomic<bool> inData_{false};       // the component is sending message data
  std::atomic<bool> retrieving_{false};   // RETR or TOP sent, its reply awaited
  std::atomic<bool> inMessage_{false};    // the server is sending a message
  std::atomic<bool> secretNext_{false};   // the next client line answers a 334 / "+ "
  std::atomic<long> dataLines_{0};
  std::atomic<long> messageLines_{0};
};

class TranscriptRelay {
 public:
  TranscriptRelay() = default;
  ~TranscriptRelay();
  TranscriptRelay(const TranscriptRelay&) = delete;
  TranscriptRelay& operator=(const TranscriptRelay&) = delete;

  // For a server string without a scheme: starts the relay to its host and
  // port and gives the server string that reaches the relay instead. false
  // with the reason (a scheme, no free port) in error.
  bool Start(const std::string& server, bool pop3, std::string& relayed, std::string& error);
  // The server string the component dials: with verbose through a started
  // relay, else (or when the relay cannot start, said on stderr under
  // command's name) the server as given. password, when given, is masked in
  // the server's lines.
  std::string Route(const std::string& server, bool pop3, bool verbose, const char* command,
                    const std::string& password = std::string());
  // Waits for both directions to end, which they do once the component
  // has closed its connection: run after Disconnect. A relay the component
  // never reached gives up waiting for it at once.
  void Stop();

 private:
  void Run(std::string host, std::uint16_t port);
  void Pump(platform::TcpSocket& from, platform::TcpSocket& to, bool fromClient);

  platform::TcpListener listener_;
  platform::TcpSocket client_;
  platform::TcpSocket server_;
  TranscriptFilter filter_;
  platform::Thread thread_;
  std::atomic<bool> stopping_{false};
  bool socketsStarted_ = false;
};

}  // namespace tavrel::tools
