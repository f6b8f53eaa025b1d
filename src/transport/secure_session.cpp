// The scheme form of the connection: TLS first (implicit, or after STARTTLS
// or STLS), then EHLO and AUTH for SMTP, or the POP3 login. What the server
// said before TLS is forgotten once it starts; bytes it sent after its "go
// ahead" and before the handshake end the connection, as does a server that
// does not offer TLS: nothing ever falls back to plain text. Credentials go
// out only inside TLS, are masked in every reply kept, and every buffer that
// held them is wiped.
#include <chrono>
#include <string>
#include <vector>

#include "platform/sysinfo.h"
#include "transport/capabilities.h"
#include "transport/commands.h"
#include "transport/limits.h"
#include "transport/mail_connection.h"
#include "transport/reply_text.h"
#include "transport/sasl.h"
#include "transport/secrets.h"

namespace tavrel::transport {
namespace {

bool StartsWith(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

}  // namespace

ConnectFault TlsFault(platform::TlsResult result, bool afterGoAhead) {
  switch (result) {
    case platform::TlsResult::Ok: return ConnectFault::None;
    // After STARTTLS a first byte that is no TLS record is text the server
    // (or someone between) pushed in: the injection case.
    case platform::TlsResult::NotTls:
      return afterGoAhead ? ConnectFault::DataBeforeTls : ConnectFault::TlsFailed;
    case platform::TlsResult::Failed: return ConnectFault::TlsFailed;
    case platform::TlsResult::Untrusted: return ConnectFault::CertUntrusted;
    case platform::TlsResult::Expired: return ConnectFault::CertExpired;
    case platform::TlsResult::WrongName: return ConnectFault::CertWrongName;
    case platform::TlsResult::Weak: return ConnectFault::CertWeak;
    case platform::TlsResult::CaUnreadable: return ConnectFault::CaUnreadable;
  }
  return ConnectFault::TlsFailed;
}

bool MailConnection::StartTls(const ServerTarget& target) {
  const bool afterGoAhead = target.security == Security::StartTls;
  if (!pending_.empty()) {
    detail::Wipe(pending_);
    connectFault = ConnectFault::DataBeforeTls;
    return false;
  }
  const platform::TlsResult result = SocketStartTls(target.host, target.caPath);
  connectFault = TlsFault(result, afterGoAhead);
  if (log_) log_->Event(result == platform::TlsResult::Ok ? "TLS started" : "TLS failed");
  return result == platform::TlsResult::Ok;
}

bool MailConnection::SendEhlo(std::string& capabilities) {
  std::string name;
  if (!platform::ComputerName(name) || name.size() > detail::kMaxComputerNameBytes) return false;
  if (!SendCommand("EHLO ", name)) return false;
  capabilities = ReadReply();
  return JudgeSmtp(capabilities, 200, 299) == Answer::kAccepted;
}

bool MailConnection::ReadCapa(std::string& capabilities) {
  capabilities.clear();
  if (!SendCommandLine("CAPA\r\n")) return false;
  const Answer answer = JudgePop3(ReadReply());
  if (answer == Answer::kRefused) return true;  // no CAPA: nothing offered
  if (answer == Answer::kBroken) return false;
  // Line by line up to ".", bounded by the reply cap over the whole list,
  // and the whole list by one time-out, as any other reply.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeouts_.ioMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (timeouts_.ioMs > 0 && left <= 0) return false;
    const std::string line = ReadReplyWithin(timeouts_.ioMs > 0 ? static_cast<int>(left) : 0);
    if (line.empty()) return false;
    if (line == ".\r\n") return true;
    capabilities += line;
    if (capabilities.size() > detail::kMaxReplyBytes) {
      garbled_ = true;
      return false;
    }
  }
}

bool MailConnection::OpenSecureSmtp(const ServerTarget& target, const std::string& user,
                                    const std::string& password) {
  if (target.security == Security::Implicit && !StartTls(target)) return false;
  const std::string greeting = target.security == Security::Implicit ? ReadReply() : ReadGreeting();
  if (JudgeSmtp(greeting, 200, 299) != Answer::kAccepted) return false;
  std::string capabilities;
  if (!SendEhlo(capabilities)) return false;
  if (target.security == Security::StartTls) {
    if (!detail::ParseEhloReply(capabilities).startTls) {
      connectFault = ConnectFault::TlsNotOffered;
      return false;
    }
    if (!SendCommandLine("STARTTLS\r\n")) return false;
    const Answer answer = JudgeSmtp(ReadReply(), 220, 220);
    if (answer != Answer::kAccepted) {
      if (answer == Answer::kRefused) connectFault = ConnectFault::TlsNotOffered;
      return false;
    }
    if (!StartTls(target)) return false;
    capabilities.clear();
    if (!SendEhlo(capabilities)) return false;
  }
  NoteExtensions(capabilities);
  if (user.empty()) return true;
  const detail::Capabilities offered = detail::ParseEhloReply(capabilities);
  AuthMechanism mechanism = target.auth;
  if (mechanism == AuthMechanism::Default)
    mechanism = offered.authPlain || !offered.authLogin ? AuthMechanism::Plain : AuthMechanism::Login;
  return Authenticate(mechanism, true, user, password);
}

bool MailConnection::OpenSecurePop3(const ServerTarget& target, const std::string& user,
                                    const std::string& password) {
  if (target.security == Security::Implicit && !StartTls(target)) return false;
  const std::string greeting = target.security == Security::Implicit ? ReadReply() : ReadGreeting();
  if (JudgePop3(greeting) != Answer::kAccepted) return false;
  std::string capabilities;
  if (target.security == Security::StartTls) {
    if (!ReadCapa(capabilities)) return false;
    if (!detail::ParseCapaLines(capabilities).startTls) {
      connectFault = ConnectFault::TlsNotOffered;
      return false;
    }
    if (!SendCommandLine("STLS\r\n")) return false;
    const Answer answer = JudgePop3(ReadReply());
    if (answer != Answer::kAccepted) {
      if (answer == Answer::kRefused) connectFault = ConnectFault::TlsNotOffered;
      return false;
    }
    if (!StartTls(target)) return false;
    capabilities.clear();
  }
  if (target.auth == AuthMechanism::Default) {
    // Inside TLS the names go as UTF-8, as after AUTH; the plain form keeps
    // the bytes it always sent.
    std::string utf8User = detail::SaslText(user);
    std::string utf8Password = detail::SaslText(password);
    if (log_) log_->Secret(utf8Password);
    const bool accepted = LoginPop3AfterGreeting(utf8User, utf8Password);
    detail::MaskSecret(replyLine, password);
    detail::Wipe(utf8User);
    detail::Wipe(utf8Password);
    if (accepted) return true;
    // Only a refusal is a refused login; a lost or garbled exchange is not.
    if (!broken_ && replyCode == 0 && StartsWith(replyLine, "-"))
      connectFault = ConnectFault::AuthRefused;
    return false;
  }
  if (!ReadCapa(capabilities)) return false;
  const detail::Capabilities offered = detail::ParseCapaLines(capabilities);
  // Only a list read under TLS is believed (RFC 2595, 4), so a plain or
  // pre-TLS CAPA never turns pipelining on.
  pipelining_ = offered.pipelining;
  return Authenticate(target.auth, offered.initialResponse, user, password);
}

bool MailConnection::SendSecretLine(std::string& line, std::string& reply) {
  const bool sent = SendSecretText(line);
  detail::Wipe(line);
  detail::Wipe(reply);
  if (!sent) return false;
  reply = ReadReply();
  return !reply.empty();
}

void MailConnection::MaskSecretsInReply(const std::string& user, const std::string& secret) {
  detail::MaskSecret(replyLine, secret);
  // An echoed encoded answer would carry the secret too.
  std::string forms[] = {detail::LoginResponse(secret), detail::PlainResponse(user, secret),
                         detail::XOAuth2Response(user, secret)};
  for (std::string& form : forms) {
    detail::MaskSecret(replyLine, form);
    detail::Wipe(form);
  }
}

bool MailConnection::Authenticate(AuthMechanism mechanism, bool initialResponse,
                                  const std::string& cp1251User, const std::string& cp1251Secret) {
  const bool smtp = dialect_ == Dialect::Smtp;
  std::string user = detail::SaslText(cp1251User);
  std::string secret = detail::SaslText(cp1251Secret);
  std::vector<std::string> answers;
  std::string line = "AUTH ";
  switch (mechanism) {
    case AuthMechanism::Login:
      line += "LOGIN";
      answers.push_back(detail::LoginResponse(user));
      answers.push_back(detail::LoginResponse(secret));
      initialResponse = false;  // LOGIN has none
      break;
    case AuthMechanism::XOAuth2:
      line += "XOAUTH2";
      answers.push_back(detail::XOAuth2Response(user, secret));
      break;
    default:
      line += "PLAIN";
      answers.push_back(detail::PlainResponse(user, secret));
      break;
  }
  if (log_) {
    log_->Secret(secret);
    for (const std::string& answer : answers) log_->Secret(answer);
  }
  std::size_t next = 0;
  if (initialResponse) {
    line += ' ';
    line += answers[next++];
  }
  line += "\r\n";
  const auto accepted = [&](const std::string& r) {
    return smtp ? detail::SmtpReplyCode(r) == 235
                : detail::JudgePop3Status(r) == detail::Pop3Status::kPositive;
  };
  const auto continues = [&](const std::string& r) {
    return smtp ? detail::SmtpReplyCode(r) == 334 : StartsWith(r, "+") && !accepted(r);
  };
  std::string reply;
  bool ok = false;
  bool ended = !SendSecretLine(line, reply);
  // At most one turn per answer and one to end a failure challenge.
  for (std::size_t turn = 0; !ended && turn <= answers.size(); ++turn) {
    if (accepted(reply)) {
      ok = true;
      break;
    }
    if (!continues(reply)) break;
    if (next < answers.size()) {
      line = answers[next++] + "\r\n";
    } else {
      // A challenge after the last answer is an error report (XOAUTH2):
      // an empty answer asks for the final refusal.
      line = "\r\n";
    }
    ended = !SendSecretLine(line, reply);
  }
  for (std::string& answer : answers) detail::Wipe(answer);
  bool refused = false;
  const bool answered = !reply.empty();
  if (answered) {
    if (smtp) CheckSmtpReply(reply);
    else CheckPop3Reply(reply);
    if (!smtp && !ok) replyCode = 0;
    refused = smtp ? replyCode >= 400
                   : detail::JudgePop3Status(reply) == detail::Pop3Status::kNegative;
  }
  detail::Wipe(reply);
  MaskSecretsInReply(user, secret);
  MaskSecretsInReply(cp1251User, cp1251Secret);
  detail::Wipe(user);
  detail::Wipe(secret);
  if (!ok && refused) connectFault = ConnectFault::AuthRefused;
  // Lost or answered out of turn: a network failure, never a refusal.
  if (!ok && !refused) {
    broken_ = true;
    garbled_ = garbled_ || answered;
  }
  return ok;
}

}  // namespace tavrel::transport
