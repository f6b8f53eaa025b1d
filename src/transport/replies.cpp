// Reading one whole reply and judging it. A reply is whole: for SMTP up to
// its final line, for a POP3 status up to the first CR LF, so a reply cut
// into segments is never judged as the answer to the next command. It is
// capped at detail::kMaxReplyBytes, and it must be complete within the
// time-out. An empty reply (closed connection, error,
// time-out, overflow) fails both judges and leaves the reply fields alone.
// A reply that is not well formed, or does not answer its command, puts the
// connection out of step: it is closed without QUIT.
#include <array>
#include <chrono>
#include <string>

#include "transport/limits.h"
#include "transport/mail_connection.h"
#include "transport/reply_assembler.h"
#include "transport/reply_text.h"

namespace tavrel::transport {

std::string MailConnection::ReadReply() { return ReadReplyWithin(timeouts_.ioMs); }

std::string MailConnection::ReadGreeting() {
  std::string reply = ReadReplyWithin(greetingWaitMs_, true);
  // A TLS server waits for our ClientHello and says nothing; one that sends
  // a record first speaks TLS from the first byte as well.
  if (reply.empty() && (tlsRecordSeen_ || (timedOut_ && greetingOnImplicitPort_)))
    connectFault = ConnectFault::ImplicitTlsExpected;
  return reply;
}

std::string MailConnection::ReadReplyWithin(int timeoutMs, bool greeting) {
  ReplyAssembler assembler(dialect_ == Dialect::Pop3 ? ReplyKind::Pop3Status : ReplyKind::Smtp);
  // The time-out is for the whole reply, not for each receive, so a server
  // that sends a byte now and then cannot hold the caller for ever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  timedOut_ = false;
  // Each turn takes at least one byte or leaves, and the assembler stops at
  // its cap, so the loop is bounded.
  for (;;) {
    // The first bytes of a greeting are looked at before they are taken.
    const int record = greeting && assembler.Text().empty() ? detail::TlsRecordStart(pending_) : 0;
    if (record > 0) {
      tlsRecordSeen_ = true;
      pending_.clear();
      return {};
    }
    if (record == 0) pending_.erase(0, assembler.Feed(pending_));
    if (assembler.Complete()) break;
    int left = timeoutMs;
    if (timeoutMs > 0) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
      left = ms > 0 ? static_cast<int>(ms) : -1;
    }
    if (assembler.Overflowed() || left < 0 || !ReceiveMore(left)) {
      // A reply past the cap is no reply a server may give.
      if (assembler.Overflowed()) garbled_ = true;
      // A receive that failed at the deadline ran out of time; one that
      // failed before it met a closed or reset connection.
      timedOut_ = !assembler.Overflowed() &&
                  (left < 0 || (timeoutMs > 0 && std::chrono::steady_clock::now() + std::chrono::milliseconds(20) >= deadline));
      pending_.clear();
      return {};
    }
  }
  std::string reply = assembler.Text();
  // A zero byte ends the text, as it ended the original receive buffer.
  const std::size_t zero = reply.find('\0');
  if (zero != std::string::npos) reply.resize(zero);
  if (log_) log_->Received(reply);
  return reply;
}

bool MailConnection::ReceiveMore(int timeoutMs) {
  std::array<char, detail::kReceiveBytes> buffer;
  const long long received = SocketReceive(buffer.data(), buffer.size(), timeoutMs);
  if (received <= 0) return false;
  const auto size = static_cast<std::size_t>(received) < buffer.size()
                        ? static_cast<std::size_t>(received)
                        : buffer.size();
  pending_.append(buffer.data(), size);
  return true;
}

bool MailConnection::CheckSmtpReply(const std::string& reply) {
  if (reply.empty()) return false;
  replyLine = detail::ReplyLineOf(reply);
  replyCode = detail::SmtpReplyCode(reply);
  return replyCode >= 200 && replyCode < 400;
}

bool MailConnection::CheckPop3Reply(const std::string& reply) {
  if (reply.empty()) return false;
  replyLine = detail::ReplyLineOf(reply);
  const bool positive = detail::JudgePop3Status(reply) == detail::Pop3Status::kPositive;
  replyCode = positive ? 1 : 0;
  return positive;
}

MailConnection::Answer MailConnection::JudgeSmtp(const std::string& reply, std::int32_t low,
                                                 std::int32_t high) {
  CheckSmtpReply(reply);
  Answer answer = Answer::kBroken;
  if (!reply.empty() && replyCode >= low && replyCode <= high) answer = Answer::kAccepted;
  else if (!reply.empty() && replyCode >= 400) answer = Answer::kRefused;
  if (answer == Answer::kRefused) refusedReply_ = true;
  if (answer == Answer::kBroken) {
    broken_ = true;
    garbled_ = garbled_ || !reply.empty();
  }
  return answer;
}

MailConnection::Answer MailConnection::JudgePop3(const std::string& reply) {
  if (reply.empty()) {
    broken_ = true;
    return Answer::kBroken;
  }
  if (CheckPop3Reply(reply)) return Answer::kAccepted;
  if (detail::JudgePop3Status(reply) == detail::Pop3Status::kNegative) {
    refusedReply_ = true;
    return Answer::kRefused;
  }
  broken_ = true;
  garbled_ = true;
  return Answer::kBroken;
}

}  // namespace tavrel::transport
