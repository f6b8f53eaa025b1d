// The connection's life: starting the socket layer, connecting with the
// protocol's opening exchange, sending, and QUIT. A failed connect or opening
// returns 0 and leaves the object idle. Each connect starts with empty reply
// fields; apart from that only the judges change them.
#include <string>
#include <vector>

#include "platform/socket.h"
#include "platform/sysinfo.h"
#include "transport/commands.h"
#include "transport/imap_session.h"
#include "transport/secrets.h"
#include "transport/mail_connection.h"
#include "transport/server_string.h"

namespace tavrel::transport {
namespace {

// windows-1251 bytes of the socket-layer message: "Неверная версия WinSock"
// and "Ошибка".
constexpr char kBadSocketLayerText[] =
    "\xCD\xE5\xE2\xE5\xF0\xED\xE0\xFF \xE2\xE5\xF0\xF1\xE8\xFF WinSock";
constexpr char kErrorCaption[] = "\xCE\xF8\xE8\xE1\xEA\xE0";

// The default also takes Other, the value ConnectServer stores before dialling.
ConnectFault FaultOfSocket(platform::ConnectError error) {
  switch (error) {
    case platform::ConnectError::NoSuchHost: return ConnectFault::NoSuchHost;
    case platform::ConnectError::Refused: return ConnectFault::ConnectRefused;
    case platform::ConnectError::Unreachable: return ConnectFault::Unreachable;
    case platform::ConnectError::TimedOut: return ConnectFault::ConnectTimedOut;
    default: return ConnectFault::ConnectFailed;
  }
}

// Called after None has been ruled out, so the default stands for an unusable answer.
ConnectFault TokenFault(OAuthFault fault) {
  switch (fault) {
    case OAuthFault::Unreachable: return ConnectFault::TokenUnreachable;
    case OAuthFault::CertUntrusted: return ConnectFault::TokenCertUntrusted;
    case OAuthFault::CaUnreadable: return ConnectFault::TokenCaUnreadable;
    case OAuthFault::Refused: return ConnectFault::TokenRefused;
    default: return ConnectFault::TokenBadAnswer;
  }
}

}  // namespace

// A failed start still leaves a constructed object; the flag keeps the destructor from stopping a
// layer that never started.
MailConnection::MailConnection(Timeouts timeouts) : timeouts_(timeouts) {
  socketLayerStarted_ = platform::StartSocketLayer();
  if (!socketLayerStarted_) platform::ShowErrorBox(kBadSocketLayerText, kErrorCaption);
}

// The order matters: Quit still talks over the socket, and the socket must be closed before its
// layer is stopped.
MailConnection::~MailConnection() {
  Quit();
  socket_.Close();
  if (socketLayerStarted_) platform::StopSocketLayer();
}

// Returns 1 with the session open and logged in where a login applies, else 0 with the cause in
// connectFault. Cheap checks come first, then the token exchange, then the dial, then the
// protocol's opening.
int MailConnection::ConnectServer(const std::string& server, const std::string& user,
                                  const std::string& password, int pop3) {
  // A second connect is refused before any field is touched, so the running session and its last
  // reply stay as they were.
  if (connected != 0) return 0;
  target_ = ServerTarget{};
  // Whatever an earlier session said is no answer of this one.
  replyLine.clear();
  replyCode = 0;
  connectFault = ConnectFault::None;
  serverStringFault = ServerStringFault::None;
  const bool usePop3 = pop3 != 0;
  // Parsed into a local; target_ receives it once the checks below have passed.
  ServerTarget target;
  const ServerStringFault fault = ParseServerString(server, usePop3, target);
  if (fault != ServerStringFault::None) {
    connectFault = ConnectFault::BadServerString;
    serverStringFault = fault;
    // Today's form has only the port to get wrong, or nothing at all.
    if (fault == ServerStringFault::BadPort && server.find("://") == std::string::npos &&
        server.find(':') == std::string::npos)
      serverStringFault = ServerStringFault::EmptyHost;
    return 0;
  }
  // Refused before any socket is opened, so the login never travels in clear text. It also means
  // OpenSmtp below needs no credentials.
  if (!usePop3 && !user.empty() && target.security == Security::Plain) {
    connectFault = ConnectFault::LoginWithoutTls;
    return 0;
  }
  // USER and PASS cannot carry a line break; AUTH encodes it.
  const bool userPass = usePop3 && target.auth == AuthMechanism::Default;
  if (userPass && (user.find_first_of("\r\n") != std::string::npos ||
                   password.find_first_of("\r\n") != std::string::npos)) {
    connectFault = ConnectFault::LineBreakInLogin;
    return 0;
  }
  target_ = target;
  quitAccepted_ = false;
  pending_.clear();
  if (log_) log_->Secret(password);
  // These flags name the cause when an opening fails. DropConnection doesn't clear timedOut_ or
  // refusedReply_, so one left over from an earlier attempt would give this one the wrong fault.
  broken_ = false;
  garbled_ = false;
  timedOut_ = false;
  refusedReply_ = false;
  tlsRecordSeen_ = false;
  extensionsKnown_ = false;
  extensions_ = {};
  const std::uint16_t implicitTlsPort = usePop3 ? 995 : 465;
  greetingOnImplicitPort_ = target.security != Security::Implicit && target.port == implicitTlsPort;
  // With the default time-outs, POP3 with STARTTLS on port 995 waits 10,000 ms for the greeting
  // instead of 120,000. An ioMs of 5,000 is shorter and stays; an ioMs of zero or less gives way
  // to the 10,000.
  greetingWaitMs_ = timeouts_.ioMs;
  if (greetingOnImplicitPort_ &&
      (greetingWaitMs_ <= 0 || timeouts_.implicitTlsPortGreetingMs < greetingWaitMs_))
    greetingWaitMs_ = timeouts_.implicitTlsPortGreetingMs;
  // With oauth= the password is a refresh token, exchanged before the mail
  // server is dialled, so a refusal there costs no half-open session.
  std::string accessToken;
  if (target.oauth.Enabled()) {
    const OAuthFault fault = oauth_.AccessToken(target.oauth, target.caPath, user, password,
                                                {timeouts_.connectMs, timeouts_.ioMs}, log_, accessToken);
    // The secret was copied into target_ above, so both copies are wiped, whether or not the
    // exchange succeeded.
    detail::Wipe(target.oauth.clientSecret);
    detail::Wipe(target_.oauth.clientSecret);
    if (fault != OAuthFault::None) {
      connectFault = TokenFault(fault);
      return 0;
    }
  }
  // A reference, not a copy: with oauth= it names accessToken, so that string may be wiped only
  // after the last use of secret.
  const std::string& secret = target.oauth.Enabled() ? accessToken : password;
  if (log_) log_->Event("connect " + target.host + " port " + std::to_string(target.port));
  socketError_ = platform::ConnectError::Other;
  if (!OpenSocket(target.host, target.port)) {
    if (log_) log_->Event("no connection");
    detail::Wipe(accessToken);
    connectFault = FaultOfSocket(socketError_);
    return 0;
  }
  if (target.protocol == Protocol::Imap) {
    // Made at the first IMAP connect and reused later. It works through this object's socket, so
    // it must not outlive it.
    if (!imap_) imap_ = std::make_unique<ImapSession>(*this);
    const bool opened = imap_->Open(target, user, secret);
    detail::Wipe(accessToken);
    // Copied before the failure branch drops the session, so a refused login still shows the
    // server's words.
    replyLine = imap_->replyLine;
    replyCode = imap_->replyCode;
    if (!opened) {
      connectFault = imap_->fault;
      // Lost or garbled without a named cause: said as for the other protocols.
      if (connectFault == ConnectFault::None)
        connectFault = imap_->Garbled() ? ConnectFault::ProtocolError : ConnectFault::ConnectionLost;
      imap_->Drop();
      DropConnection();
      return 0;
    }
    // protocol is 1 for SMTP, 2 for POP3, 3 for IMAP and 0 when idle.
    protocol = 3;
    connected = 1;
    return 1;
  }
  dialect_ = usePop3 ? Dialect::Pop3 : Dialect::Smtp;
  bool opened = false;
  if (target.security == Security::Plain) {
    opened = usePop3 ? LoginPop3(user, secret) : OpenSmtp();
  } else {
    opened = usePop3 ? OpenSecurePop3(target, user, secret) : OpenSecureSmtp(target, user, secret);
  }
  detail::Wipe(accessToken);
  if (!opened) {
    // A cause already named by the opening stands. Otherwise the first match wins: an opening both
    // garbled and timed out is reported as ProtocolError.
    if (connectFault == ConnectFault::None) {
      if (garbled_) connectFault = ConnectFault::ProtocolError;
      else if (refusedReply_) connectFault = ConnectFault::ServerRefused;
      else if (timedOut_) connectFault = ConnectFault::ReplyTimedOut;
      else connectFault = ConnectFault::ConnectionLost;
    }
    DropConnection();
    return 0;
  }
  protocol = usePop3 ? 2 : 1;
  connected = 1;
  return 1;
}

// Does nothing when idle. Otherwise the connection is dropped whether or not the server answers.
void MailConnection::Quit() {
  if (connected == 0) return;
  if (protocol == 3) {
    imap_->Logout();
    quitAccepted_ = true;
    DropConnection();
    return;
  }
  quitAccepted_ = false;
  // On a broken session QUIT is skipped, and no reply is awaited, since none would belong to it.
  if (!broken_ && SendCommandLine("QUIT\r\n")) {
    SocketShutdownSend();
    // Read so the server sees an orderly end; the text is not kept, only
    // whether it accepted, which commits POP3 deletions.
    const std::string reply = ReadReply();
    // '+' is POP3's success mark. An SMTP "221" therefore leaves this false, as does a missing
    // reply.
    quitAccepted_ = !reply.empty() && reply[0] == '+';
  }
  DropConnection();
}

// Ends the session like Quit, but passes the answer to the dialect's judge, so the caller can read
// the QUIT reply in replyLine and replyCode afterwards.
void MailConnection::QuitKeepingReply() {
  if (connected == 0) return;
  if (protocol == 3) {
    // LOGOUT after the expunge; the fields keep the expunge's tagged reply.
    imap_->Logout();
    quitAccepted_ = true;
    replyLine = imap_->replyLine;
    replyCode = imap_->replyCode;
    DropConnection();
    return;
  }
  std::string reply;
  if (!broken_ && SendCommandLine("QUIT\r\n")) {
    SocketShutdownSend();
    reply = ReadReply();
  }
  quitAccepted_ = !reply.empty() && reply[0] == '+';
  // Emptied before judging, so the previous command's reply can't be taken for the answer to QUIT.
  replyLine.clear();
  replyCode = 0;
  if (dialect_ == Dialect::Pop3) CheckPop3Reply(reply);
  else CheckSmtpReply(reply);
  DropConnection();
}

// Follows the last target that passed the checks, not connected, so it may return a session that
// has ended. It is null for other protocols, and also when an IMAP connect failed before the
// session object was made. The connection keeps ownership.
ImapSession* MailConnection::Imap() {
  return target_.protocol == Protocol::Imap ? imap_.get() : nullptr;
}

// Says no goodbye; Quit does that first. It leaves connectFault and quitAccepted_ for the caller
// to read after the close.
void MailConnection::DropConnection() {
  if (imap_) imap_->Drop();
  if (log_) log_->Event("closed");
  SocketClose();
  // Leftover bytes would make SendCommandLine refuse the first command of the next session.
  pending_.clear();
  ResetRetrieval();
  pipelining_ = false;
  broken_ = false;
  garbled_ = false;
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<bool>().swap(retrieved_);
  protocol = 0;
  connected = 0;
}

bool MailConnection::SendText(const std::string& text) {
  if (text.empty()) return true;
  if (log_) log_->Sent(text);
  return SocketSend(text.data(), text.size(), timeouts_.ioMs);
}

// Has the same guard as SendCommandLine, but hands the text to the log through SentSecret instead
// of Sent.
bool MailConnection::SendSecretText(const std::string& text) {
  if (!pending_.empty()) {
    broken_ = true;
    garbled_ = true;
    return false;
  }
  if (log_) log_->SentSecret(text);
  return SocketSend(text.data(), text.size(), timeouts_.ioMs);
}

// Neither logs nor checks pending_, unlike the other senders.
bool MailConnection::SendWire(const std::string& wire) {
  return wire.empty() || SocketSend(wire.data(), wire.size(), timeouts_.ioMs);
}

// False can mean two things: a value with CR or LF, where nothing is sent and broken_ stays unset,
// or a failed send.
bool MailConnection::SendCommand(std::string_view head, std::string_view value) {
  std::string line;
  return detail::BuildCommand(head, value, line) && SendCommandLine(line);
}

bool MailConnection::SendCommandLine(const std::string& line) {
  // Bytes waiting before a command is sent can't be its answer, and reading them as such would put
  // every later reply one step off. Setting broken_ keeps Quit from sending more, and garbled_
  // turns a failed opening into ProtocolError.
  if (!pending_.empty()) {
    broken_ = true;
    garbled_ = true;
    return false;
  }
  return SendText(line);
}

bool MailConnection::OpenSocket(const std::string& host, std::uint16_t port) {
  // This local hides the member of the same name, which ConnectServer sets after the whole opening
  // succeeds.
  const bool connected = socket_.Connect(host, port, timeouts_.connectMs);
  socketError_ = socket_.LastConnectError();
  return connected;
}

bool MailConnection::SocketSend(const void* data, std::size_t size, int timeoutMs) {
  if (!socket_.IsOpen()) return false;
  // The choice is made at each call, so senders needn't know whether TLS has started.
  if (tls_.IsOpen()) return tls_.SendAll(data, size, timeoutMs);
  return socket_.SendAll(data, size, timeoutMs);
}

long long MailConnection::SocketReceive(void* buffer, std::size_t size, int timeoutMs) {
  // -1 rather than 0, because 0 means an orderly end of the stream.
  if (!socket_.IsOpen()) return -1;
  if (tls_.IsOpen()) return tls_.Receive(buffer, size, timeoutMs);
  return socket_.Receive(buffer, size, timeoutMs);
}

void MailConnection::SocketShutdownSend() {
  // Under TLS a half-close would cut off the close_notify that ends it.
  if (socket_.IsOpen() && !tls_.IsOpen()) socket_.ShutdownSend();
}

// Runs over the socket already connected; once tls_ is open, SocketSend and SocketReceive switch
// to it by themselves.
platform::TlsResult MailConnection::SocketStartTls(const std::string& host,
                                                   const std::string& caPath) {
  return tls_.Handshake(socket_, host, caPath, timeouts_.ioMs);
}

void MailConnection::SocketClose() {
  // TLS goes first, while the socket it would send close_notify through is still open.
  tls_.Close();
  if (!socket_.IsOpen()) return;
  socket_.ShutdownBoth();
  socket_.Close();
}

}  // namespace tavrel::transport
