// The SMTP side: the greeting and HELO, and the submission of one message,
// from its file or from memory, with MAIL FROM, RCPT TO and DATA. Any
// failure after the precondition ends the connection with QUIT, except a
// refused recipient of the list form, which is undone with RSET.
#include <algorithm>
#include <string>

#include "platform/files.h"
#include "platform/sysinfo.h"
#include "transport/limits.h"
#include "transport/mail_connection.h"
#include "transport/message_data.h"

namespace tavrel::transport {

bool MailConnection::OpenSmtp() {
  if (!CheckSmtpReply(ReadReply())) return false;
  std::string name;
  if (!platform::ComputerName(name) || name.size() > detail::kMaxComputerNameBytes) return false;
  return SendCommand("HELO ", name) && CheckSmtpReply(ReadReply());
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
  const bool sent = SendCommand("MAIL FROM:", sender) && CheckSmtpReply(ReadReply()) &&
                    SendCommand("RCPT TO:", recipient) && CheckSmtpReply(ReadReply()) &&
                    SendCommand("DATA", "") && CheckSmtpReply(ReadReply()) &&
                    SendMessageData(source) &&
                    CheckSmtpReply(ReadReplyWithin(timeouts_.endOfDataMs));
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
  if (!SendCommand("MAIL FROM:", sender) || !CheckSmtpReply(ReadReply())) return fail();
  for (std::size_t i = 0; i < recipients.size(); ++i) {
    if (!SendCommand("RCPT TO:", recipients[i])) return fail();
    const std::string reply = ReadReply();
    if (CheckSmtpReply(reply)) continue;
    if (reply.empty()) return fail();
    // The refusal is what the caller reports; the reply to RSET is not.
    const std::string refusedLine = replyLine;
    const std::int32_t refusedCode = replyCode;
    if (!SendCommand("RSET", "") || !CheckSmtpReply(ReadReply())) return fail();
    replyLine = refusedLine;
    replyCode = refusedCode;
    refusedIndex = i;
    return Submission::kRecipientRefused;
  }
  const bool sent = SendCommand("DATA", "") && CheckSmtpReply(ReadReply()) &&
                    SendMessageData(source) &&
                    CheckSmtpReply(ReadReplyWithin(timeouts_.endOfDataMs));
  if (!sent) return fail();
  return Submission::kSent;
}

bool MailConnection::SendMessageData(MessageSource& source) {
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
  return SendWire(wire);
}

}  // namespace tavrel::transport
