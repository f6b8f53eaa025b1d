// One blocking TCP connection to a mail server that speaks SMTP or POP3:
// connecting with the greeting and HELO or the login, reading and judging
// replies, submitting a message file, and retrieving, counting and deleting
// messages. Results are true/false, 1/0, or -1 for a failed count; nothing
// here talks to the user. Every wait is bounded by a time-out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/socket.h"
#include "platform/tls.h"
#include "transport/channel.h"
#include "transport/oauth.h"
#include "transport/retrieval_decoder.h"
#include "transport/server_string.h"
#include "transport/session_log.h"
#include "transport/transfer_window.h"

namespace tavrel::platform {
class File;
}  // namespace tavrel::platform

namespace tavrel::transport {

class MessageSource;
class ImapSession;

// One message as the server lists it: its number (POP3) or UID (IMAP), its
// unique id ("" when the server gives none) and its size (-1: not known).
struct MailboxEntry {
  std::uint32_t handle = 0;
  std::string id;
  std::int64_t size = -1;
};

// What a listing came to: kRefused is the server's "no" with the
// connection in step (a server without UIDL); kLost ended it.
enum class Listing { kOk, kRefused, kLost };

// Why the last ConnectServer failed, for the caller's message. Every
// failure sets one.
enum class ConnectFault {
  None,
  NoSuchHost,        // the name does not resolve
  ConnectRefused,    // nothing listens on the port
  Unreachable,       // no route to the server
  ConnectTimedOut,   // the server did not take the connection in time
  ConnectFailed,     // the connection could not be made for another reason
  ReplyTimedOut,     // connected, but a reply did not come in time
  ServerRefused,     // a negative greeting or HELO; the reply is in replyLine
  ImplicitTlsExpected,  // no greeting on the implicit-TLS port, or a TLS record
  LineBreakInLogin,  // a CR or LF in a POP3 user name or password: nothing sent
  BadServerString,   // see serverStringFault; nothing was sent
  LoginWithoutTls,   // SMTP credentials with a plain server string
  TlsNotOffered,     // no STARTTLS/STLS, or the server refused it
  TlsFailed,         // the handshake failed (old protocol, not TLS, time-out)
  DataBeforeTls,     // bytes after the "go ahead", before the handshake
  CertUntrusted,
  CertExpired,
  CertWrongName,
  CertWeak,          // a signature below SHA-256 or a short key in its chain
  CaUnreadable,
  AuthRefused,       // the server's reply is in replyLine and replyCode
  ConnectionLost,    // closed or silent in the middle of the opening
  ProtocolError,     // a reply that is no answer to its command
  NoSuchFolder,      // IMAP: the folder (or moveto=) does not exist
  NoUniqueIds,       // seen= with a server that gives no unique ids
  SeenListForeign,   // seen= names a file that is no seen-list
  SeenListUnreadable,
  // oauth=: the token endpoint's side, before the mail server is dialled.
  TokenUnreachable,
  TokenCertUntrusted,
  TokenCaUnreadable,
  TokenRefused,      // see OAuth().ErrorText()
  TokenBadAnswer,
};

// What a failed handshake means for the caller; afterGoAhead: it followed
// the server's STARTTLS/STLS answer.
ConnectFault TlsFault(platform::TlsResult result, bool afterGoAhead);

// What the SMTP server offers for a submission, from its EHLO reply.
struct SmtpExtensions {
  bool smtpUtf8 = false;
  bool dsn = false;
  bool eightBitMime = false;
};

// What one submission asks beyond the plain exchange; the caller asks
// only for what OfferedExtensions gave.
struct SubmitOptions {
  bool smtpUtf8 = false;  // MAIL FROM ... SMTPUTF8 (with BODY=8BITMIME when offered)
  int notify = 0;         // DSN NOTIFY: 1 success, 2 failure, 4 delay; 0 none
  std::string envelopeId; // DSN ENVID, with notify only; dropped when too long
  bool partial = false;   // send to the accepted ones when some are refused
};

struct RecipientRefusal {
  std::size_t index;
  std::int32_t code;
  std::string line;
};

class MailConnection : public Channel {
 public:
  explicit MailConnection(Timeouts timeouts = {});
  virtual ~MailConnection();
  MailConnection(const MailConnection&) = delete;
  MailConnection& operator=(const MailConnection&) = delete;

  // server: today's "host[:port]" or the scheme form of server_string.h.
  // pop3 0 selects SMTP, any other value POP3. With a scheme the session
  // is secured before any credentials go out; SMTP authenticates when user
  // is not empty. 1 or 0; on 0 see connectFault.
  int ConnectServer(const std::string& server, const std::string& user,
                    const std::string& password, int pop3);
  // QUIT and close; does nothing when not connected. After a reply that
  // answered no command, or a transfer that failed half-way, nobody knows
  // what the server is doing: the connection is only closed.
  void Quit();
  // The same, with the reply to QUIT judged into replyLine and replyCode
  // ("" and 0 when none came), so a caller can see that a POP3 server
  // committed its deletions. Leaves the fields alone when not connected.
  void QuitKeepingReply();

  bool SendText(const std::string& text);
  // One complete reply (see the .cpp); empty on a closed connection, an
  // error, a time-out, or a reply that outgrows its cap.
  std::string ReadReply();
  // Judge into replyLine and replyCode: true for a well-formed positive
  // reply (SMTP 2xx or 3xx, POP3 "+OK"). Garbage sets replyCode 0.
  bool CheckSmtpReply(const std::string& reply);
  bool CheckPop3Reply(const std::string& reply);

  // What a reply means for the command it answers.
  enum class Answer {
    kAccepted,
    kRefused,  // a well-formed negative reply (SMTP 4xx/5xx, POP3 -ERR)
    kBroken,   // none, garbage, or a positive reply that does not fit the
               // command: the connection is out of step and only closes
  };
  // SMTP: accepted when the code lies in [low, high].
  Answer JudgeSmtp(const std::string& reply, std::int32_t low, std::int32_t high);
  Answer JudgePop3(const std::string& reply);

  // SMTP: MAIL FROM, RCPT TO, DATA and the dot-stuffed file. 1 or 0.
  int SubmitMessage(const std::string& filePath, const std::string& sender,
                    const std::string& recipient);

  // The extensions of this session. One that opened with HELO asks once
  // with EHLO now (RFC 5321 4.1.4 allows it at any time between mail
  // transactions), so scripts that need none keep today's exchange. A
  // server that refuses EHLO offers nothing. False when the connection
  // failed meanwhile (it is closed then).
  bool OfferedExtensions(SmtpExtensions& offered);

  enum class Submission { kSent, kFailed, kRecipientRefused };
  // One RCPT TO per recipient, in order, and the data only when every one
  // was accepted. A refused recipient gives RSET, and the connection stays
  // ready for the next message: refusedIndex names it, and replyLine and
  // replyCode keep the refusal. Any other failure ends with QUIT, as above.
  // With options.partial every recipient is tried, and the data goes when
  // at least one was accepted (kSent); refusals lists each refused one
  // (when given), and refusedIndex the first when none was accepted.
  Submission SubmitMessageTo(const std::string& filePath, const std::string& sender,
                             const std::vector<std::string>& recipients,
                             std::size_t& refusedIndex, const SubmitOptions& options = {},
                             std::vector<RecipientRefusal>* refusals = nullptr);
  // The same for a message held in memory: the same commands, the same
  // pieces on the wire, the same outcomes.
  Submission SubmitMemoryMessageTo(std::string_view message, const std::string& sender,
                                   const std::vector<std::string>& recipients,
                                   std::size_t& refusedIndex, const SubmitOptions& options = {},
                                   std::vector<RecipientRefusal>* refusals = nullptr);

  // POP3.
  int MessageCount();  // -1 on failure
  // The full path of a new mes*.tmp file holding the message, or nothing.
  // folder (with its final separator) is where the file goes; empty: the
  // temporary directory.
  std::optional<std::string> RetrieveMessage(std::uint32_t number, const std::string& folder = {});
  int DeleteMessage(std::uint32_t number);  // 1 or 0

  // UIDL, every message's number and id in the server's order. kRefused
  // (-ERR) keeps the connection; a lost one has had QUIT.
  Listing ListUids(std::vector<MailboxEntry>& entries);
  // LIST, each entry's size set by its number; false after QUIT.
  bool ListSizes(std::vector<MailboxEntry>& entries);
  // As StartRetrieval, with "TOP number 0": the header block only.
  bool StartHeaderRetrieval(std::uint32_t number);
  // Whether the last Quit had the server's positive answer, which commits
  // POP3 deletions.
  bool QuitAccepted() const { return quitAccepted_; }
  // The server string of the current or last connection, with its options.
  const ServerTarget& Target() const { return target_; }
  // The IMAP session when connected over IMAP (open or lost since), else null.
  ImapSession* Imap();

  // The same retrieval handed out as it arrives, so the caller can work on
  // the message while the rest is on its way, under the same limits.
  // StartRetrieval sends RETR (unless it went early, below) and judges its
  // status line into replyLine; false when refused or lost, after QUIT.
  bool StartRetrieval(std::uint32_t number);
  // The next un-stuffed bytes of the message (size > 0): how many, 0 at its
  // end, -1 when the server is lost or a limit is passed (the connection is
  // then closed with QUIT). Never throws.
  long long ReadRetrieved(char* buffer, std::size_t size);
  // "RETR next" goes out the moment the end line of the current reply has
  // arrived, before the caller has taken the last bytes; the server sees
  // the same commands in the same order. A server that listed PIPELINING
  // in the CAPA read under TLS gets it at once instead, one command ahead.
  // StartRetrieval(next) then only reads the reply.
  void SendNextRetrievalEarly(std::uint32_t next);
  // Reads and drops what is left of the current reply (the RETR sent early
  // still goes at its end). False when the server is lost meanwhile, after
  // QUIT. Never throws.
  bool FinishRetrieval();
  // After a failure of the caller's own in the middle of a retrieval: no
  // early RETR goes any more; what is left of the current reply, and the
  // whole reply to a RETR that went early, are read and dropped, so the
  // next command finds the connection in step. True as well when nothing
  // was in progress; false when the server is lost meanwhile, after QUIT.
  bool AbandonRetrieval();

  bool IsConnected() const { return connected != 0; }
  // The protocol log every later exchange is told to; null for none. The
  // log must outlive its use.
  void SetLog(SessionLog* log) { log_ = log; }
  SessionLog* Log() const { return log_; }
  // The access tokens kept for oauth= logins, and the last refresh token.
  const OAuthTokens& OAuth() const { return oauth_; }
  // For tests that drive the component through its host: the AddIn builds its
  // connection with the defaults, too long to wait out a silent server.
  void SetTimeouts(const Timeouts& timeouts) { timeouts_ = timeouts; }

  // The last judged non-empty reply.
  std::int32_t replyCode = 0;
  std::string replyLine;
  ConnectFault connectFault = ConnectFault::None;
  ServerStringFault serverStringFault = ServerStringFault::None;

 protected:
  // What the transport reads and writes through; tests substitute a fake.
  virtual bool OpenSocket(const std::string& host, std::uint16_t port);
  virtual bool SocketSend(const void* data, std::size_t size, int timeoutMs);
  virtual long long SocketReceive(void* buffer, std::size_t size, int timeoutMs);
  virtual void SocketShutdownSend();
  virtual void SocketClose();
  // The TLS handshake over the open socket; from then on every send and
  // receive goes through it.
  virtual platform::TlsResult SocketStartTls(const std::string& host, const std::string& caPath);

  // The channel, for the IMAP session: the same socket calls.
  bool ChannelSend(const void* data, std::size_t size, int timeoutMs) override {
    return SocketSend(data, size, timeoutMs);
  }
  long long ChannelReceive(void* buffer, std::size_t size, int timeoutMs) override {
    return SocketReceive(buffer, size, timeoutMs);
  }
  platform::TlsResult ChannelStartTls(const std::string& host, const std::string& caPath) override {
    return SocketStartTls(host, caPath);
  }
  void ChannelClose() override { SocketClose(); }
  const Timeouts& ChannelTimeouts() const override { return timeouts_; }

 private:
  enum class Dialect { Smtp, Pop3 };

  bool OpenSmtp();
  bool LoginPop3(const std::string& user, const std::string& password);
  bool LoginPop3AfterGreeting(const std::string& user, const std::string& password);
  bool StartRetrievalWith(const std::string& command);
  // The lines of a multi-line POP3 reply up to ".", each handed to take
  // without its CR LF; under the transfer window, false when lost.
  template <typename Take>
  bool ReadListLines(Take take);
  // The scheme form: TLS (implicit or after STARTTLS/STLS), then EHLO and
  // AUTH, or the POP3 login. False with connectFault set where it is known.
  bool OpenSecureSmtp(const ServerTarget& target, const std::string& user,
                      const std::string& password);
  bool OpenSecurePop3(const ServerTarget& target, const std::string& user,
                      const std::string& password);
  bool StartTls(const ServerTarget& target);
  bool SendEhlo(std::string& capabilities);
  // CAPA's lines, or empty when the server refuses it.
  bool ReadCapa(std::string& capabilities);
  bool Authenticate(AuthMechanism mechanism, bool initialResponse, const std::string& user,
                    const std::string& secret);
  // One SASL step: sends line (wiped after), reads the reply into reply.
  bool SendSecretLine(std::string& line, std::string& reply);
  void MaskSecretsInReply(const std::string& user, const std::string& secret);
  // Builds the command through the one command builder and sends it; false
  // when the value holds CR or LF (nothing is sent) or the send fails.
  bool SendCommand(std::string_view head, std::string_view value);
  // A line that holds a secret: the log shows it masked.
  bool SendSecretText(const std::string& text);
  // Message data: the log counts it instead (Transfer).
  bool SendWire(const std::string& wire);
  // greeting: the first reply of a session, where a TLS record instead of
  // text ends the read at once (tlsRecordSeen_).
  std::string ReadReplyWithin(int timeoutMs, bool greeting = false);
  std::string ReadGreeting();
  // One receive appended to pending_; false on the end of the stream, an
  // error or a time-out.
  bool ReceiveMore(int timeoutMs);
  Submission SubmitFrom(MessageSource& source, const std::string& sender,
                        const std::vector<std::string>& recipients, std::size_t& refusedIndex,
                        const SubmitOptions& options, std::vector<RecipientRefusal>* refusals);
  void NoteExtensions(const std::string& ehloReply);
  bool SendMessageData(MessageSource& source);
  // One receive (or the kept bytes) of the retrieval decoded into its text,
  // with the early RETR sent at the end line; false when lost or too long.
  bool ReceiveRetrieved();
  void FailRetrieval();
  void ResetRetrieval();
  // Reads and drops the reply to a RETR that went early, if one did.
  bool DiscardEarlyReply();
  void SendEarlyRetrieval();
  void DropConnection();
  // A command line goes out only when nothing the server sent is still
  // unread: bytes left over answer no command we sent, and would be taken
  // for the reply to this one. Out of step marks the connection broken.
  bool SendCommandLine(const std::string& line);
  bool RetrievalConfirmed(std::uint32_t number) const;

  Timeouts timeouts_;
  platform::TcpSocket socket_;
  platform::TlsChannel tls_;
  bool socketLayerStarted_ = false;
  std::int32_t connected = 0;
  std::int32_t protocol = 0;  // 0 none, 1 SMTP, 2 POP3
  Dialect dialect_ = Dialect::Smtp;  // how replies end, also while connecting
  std::string pending_;  // received past the last reply; at most one receive
  bool broken_ = false;  // out of step with the server: close, never QUIT
  bool garbled_ = false;  // ... because of what it sent, not of silence
  bool timedOut_ = false;  // the last failed read ran into its time-out
  bool refusedReply_ = false;  // a well-formed negative reply was judged
  bool tlsRecordSeen_ = false;  // the greeting began with a TLS record
  int greetingWaitMs_ = 0;
  bool greetingOnImplicitPort_ = false;
  platform::ConnectError socketError_ = platform::ConnectError::None;
  // Message numbers whose RETR came back whole this session; only these
  // may be deleted.
  std::vector<bool> retrieved_;

  struct Retrieval {
    enum class Phase { kNone, kBody, kDone };
    Phase phase = Phase::kNone;
    std::uint32_t number = 0;  // the message whose RETR was confirmed; 0 none
    RetrievalDecoder decoder;
    std::string text;  // decoded, handed out from offset on
    std::size_t offset = 0;
    std::int64_t total = 0;
    std::uint64_t lines = 0;  // for the log
    TransferWindow window{0};
    std::uint32_t sendNext = 0;   // RETR to send at the end line; 0 none
    std::uint32_t sentEarly = 0;  // RETR sent early whose reply is unread; 0 none
    bool earlySendFailed = false;
  };
  Retrieval retrieval_;
  bool pipelining_ = false;  // the server takes commands before earlier replies end
  bool quitAccepted_ = false;
  ServerTarget target_;
  std::unique_ptr<ImapSession> imap_;
  bool extensionsKnown_ = false;  // EHLO answered on this session
  SmtpExtensions extensions_;
  SessionLog* log_ = nullptr;
  OAuthTokens oauth_;
};

}  // namespace tavrel::transport
