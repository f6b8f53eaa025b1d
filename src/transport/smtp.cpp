// The SMTP side: the greeting and HELO, and the submission of one message,
// from its file or from memory, with MAIL FROM, RCPT TO and DATA. Any
// failure after the precondition ends the connection with QUIT, except a
// refused recipient of the list form, which is undone with RSET. Each reply
// must answer its command: 2xx for the greeting, HELO, MAIL FROM, RCPT TO
// and the end of the data, 354 before the data. Garbage, a reply that does
// not fit, or a transfer that fails half-way closes the connection without
// QUIT, since the server's state is then unknown.
#include <algorithm>
#include <string>

#include "platform/files.h"
#include "platform/sysinfo.h"
#include "transport/limits.h"
#include "transport/mail_connection.h"
#include "transport/message_data.h"

namespace tavrel::transport {

namespace {

constexpr std::int32_t kPositiveLow = 200;
constexpr std::int32_t kPositiveHigh = 299;
constexpr std::int32_t kStartMailInput = 354;

}  // namespace

bool MailConnection::OpenSmtp() {
  if (JudgeSmtp(ReadReply(), kPositiveLow, kPositiveHigh) != Answer::kAccepted) return false;
  std::string name;
  if (!platform::ComputerName(name) || name.size() > detail::kMaxComputerNameBytes) return false;
  return SendCommand("HELO ", name) &&
         JudgeSmtp(ReadReply(), kPositiveLow, kPositiveHigh) == Answer::kAccepted;
}

int MailConnection::SubmitMessage(const std::string& filePath, const std::string& sender,
                                  const std::string& recipient) {
  if (connected == 0 || protocol != 1) return 0;
  platform::File file;
  if (!file.Open(filePath, platform::File::Mode::Read)) {
    Quit();
    return 0;
  }
  MessageSource source(file);
  const auto accepted = [&](std::int32_t low, std::int32_t high) {
    return JudgeSmtp(ReadReply(), low, high) == Answer::kAccepted;
  };
  const bool sent = SendCommand("MAIL FROM:", sender) && accepted(kPositiveLow, kPositiveHigh) &&
                    SendCommand("RCPT TO:", recipient) && accepted(kPositiveLow, kPositiveHigh) &&
                    SendCommand("DATA", "") && accepted(kStartMailInput, kStartMailInput) &&
                    SendMessageData(source) &&
                    JudgeSmtp(ReadReplyWithin(timeouts_.endOfDataMs), kPositiveLow,
                              kPositiveHigh) == Answer::kAccepted;
  file.Close();
  if (!sent) {
    Quit();
    return 0;
  }
  return 1;
}

MailConnection::Submission MailConnection::SubmitMessageTo(
    const std::string& filePath, const std::string& sender,
    const std::vector<std::string>& recipients, std::size_t& refusedIndex) {
  if (connected == 0 || protocol != 1 || recipients.empty()) return Submission::kFailed;
  platform::File file;
  if (!file.Open(filePath, platform::File::Mode::Read)) {
    Quit();
    return Submission::kFailed;
  }
  MessageSource source(file);
  return SubmitFrom(source, sender, recipients, refusedIndex);
}

MailConnection::Submission MailConnection::SubmitMemoryMessageTo(
    std::string_view message, const std::string& sender,
    const std::vector<std::string>& recipients, std::size_t& refusedIndex) {
  if (connected == 0 || protocol != 1 || recipients.empty()) return Submission::kFailed;
  MessageSource source(message);
  return SubmitFrom(source, sender, recipients, refusedIndex);
}

MailConnection::Submission MailConnection::SubmitFrom(MessageSource& source,
                                                      const std::string& sender,
                                                      const std::vector<std::string>& recipients,
                                                      std::size_t& refusedIndex) {
  const auto fail = [&] {
    Quit();
    return Submission::kFailed;
  };
  const auto accepted = [&](std::int32_t low, std::int32_t high) {
    return JudgeSmtp(ReadReply(), low, high) == Answer::kAccepted;
  };
  if (!SendCommand("MAIL FROM:", sender) || !accepted(kPositiveLow, kPositiveHigh)) return fail();
  for (std::size_t i = 0; i < recipients.size(); ++i) {
    if (!SendCommand("RCPT TO:", recipients[i])) return fail();
    const Answer answer = JudgeSmtp(ReadReply(), kPositiveLow, kPositiveHigh);
    if (answer == Answer::kAccepted) continue;
    // Only a well-formed refusal is a refused recipient.
    if (answer == Answer::kBroken) return fail();
    // The refusal is what the caller reports; the reply to RSET is not.
    const std::string refusedLine = replyLine;
    const std::int32_t refusedCode = replyCode;
    if (!SendCommand("RSET", "") || !accepted(kPositiveLow, kPositiveHigh)) return fail();
    replyLine = refusedLine;
    replyCode = refusedCode;
    refusedIndex = i;
    return Submission::kRecipientRefused;
  }
  const bool sent = SendCommand("DATA", "") && accepted(kStartMailInput, kStartMailInput) &&
                    SendMessageData(source) &&
                    JudgeSmtp(ReadReplyWithin(timeouts_.endOfDataMs), kPositiveLow,
                              kPositiveHigh) == Answer::kAccepted;
  if (!sent) return fail();
  return Submission::kSent;
}

bool MailConnection::SendMessageData(MessageSource& source) {
  // Cut off half-way, the message may or may not be taken; a QUIT would
  // only wait another deadline for a server that stopped reading.
  broken_ = true;
  MessageDataEncoder encoder;
  std::string wire;
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
  // Short reads gather until a piece's worth is ready; the rest goes out
  // together with the end of data. Each send must finish within the I/O
  // time-out as a whole, which sets the slowest rate a server may take.
  for (;;) {
    std::string_view piece;
    const long long read = source.Next(piece);
    if (read < 0) return false;
    if (read == 0) break;
    encoder.Feed(piece, wire);
    if (log_) {
      bytes += piece.size();
      lines += static_cast<std::uint64_t>(std::count(piece.begin(), piece.end(), '\n'));
    }
    if (wire.size() >= detail::kFilePieceBytes) {
      if (!SendWire(wire)) return false;
      wire.clear();
    }
  }
  encoder.Finish(wire);
  if (log_) {
    log_->Transfer(true, lines, bytes);
    log_->Sent(".\r\n");
  }
  if (!SendWire(wire)) return false;
  broken_ = false;
  return true;
}

}  // namespace tavrel::transport
