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
#include "transport/capabilities.h"
#include "transport/limits.h"
#include "transport/mail_connection.h"
#include "transport/message_data.h"

namespace tavrel::transport {

namespace {

constexpr std::int32_t kPositiveLow = 200;
constexpr std::int32_t kPositiveHigh = 299;
constexpr std::int32_t kStartMailInput = 354;

// RFC 3461 4: printable ASCII but "+" and "=" as itself, the rest +XX.
std::string XText(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c >= 33 && c <= 126 && c != '+' && c != '=') {
      out += static_cast<char>(c);
    } else {
      out += {'+', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

std::string NotifyParameter(int notify) {
  std::string list;
  for (const auto& [bit, word] : {std::pair{1, "SUCCESS"}, std::pair{2, "FAILURE"}, std::pair{4, "DELAY"}})
    if (notify & bit) list += (list.empty() ? "" : ",") + std::string(word);
  return list.empty() ? std::string() : " NOTIFY=" + list;
}

}  // namespace

void MailConnection::NoteExtensions(const std::string& ehloReply) {
  const detail::Capabilities offered = detail::ParseEhloReply(ehloReply);
  extensions_.smtpUtf8 = offered.smtpUtf8;
  extensions_.dsn = offered.dsn;
  extensions_.eightBitMime = offered.eightBitMime;
  extensionsKnown_ = true;
}

bool MailConnection::OfferedExtensions(SmtpExtensions& offered) {
  if (connected == 0 || protocol != 1) return false;
  if (!extensionsKnown_) {
    std::string name;
    if (!platform::ComputerName(name) || name.size() > detail::kMaxComputerNameBytes) return false;
    if (!SendCommand("EHLO ", name)) {
      Quit();
      return false;
    }
    const std::string reply = ReadReply();
    switch (JudgeSmtp(reply, kPositiveLow, kPositiveHigh)) {
      case Answer::kAccepted:
        NoteExtensions(reply);
        break;
      case Answer::kRefused:  // an old server: the HELO session goes on
        extensions_ = {};
        extensionsKnown_ = true;
        break;
      case Answer::kBroken:
        Quit();
        return false;
    }
  }
  offered = extensions_;
  return true;
}

bool MailConnection::OpenSmtp() {
  if (JudgeSmtp(ReadGreeting(), kPositiveLow, kPositiveHigh) != Answer::kAccepted) return false;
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
    const std::vector<std::string>& recipients, std::size_t& refusedIndex,
    const SubmitOptions& options, std::vector<RecipientRefusal>* refusals) {
  if (connected == 0 || protocol != 1 || recipients.empty()) return Submission::kFailed;
  platform::File file;
  if (!file.Open(filePath, platform::File::Mode::Read)) {
    Quit();
    return Submission::kFailed;
  }
  MessageSource source(file);
  return SubmitFrom(source, sender, recipients, refusedIndex, options, refusals);
}

MailConnection::Submission MailConnection::SubmitMemoryMessageTo(
    std::string_view message, const std::string& sender,
    const std::vector<std::string>& recipients, std::size_t& refusedIndex,
    const SubmitOptions& options, std::vector<RecipientRefusal>* refusals) {
  if (connected == 0 || protocol != 1 || recipients.empty()) return Submission::kFailed;
  MessageSource source(message);
  return SubmitFrom(source, sender, recipients, refusedIndex, options, refusals);
}

MailConnection::Submission MailConnection::SubmitFrom(MessageSource& source,
                                                      const std::string& sender,
                                                      const std::vector<std::string>& recipients,
                                                      std::size_t& refusedIndex,
                                                      const SubmitOptions& options,
                                                      std::vector<RecipientRefusal>* refusals) {
  const auto fail = [&] {
    Quit();
    return Submission::kFailed;
  };
  const auto accepted = [&](std::int32_t low, std::int32_t high) {
    return JudgeSmtp(ReadReply(), low, high) == Answer::kAccepted;
  };
  std::string mailParameters;
  if (options.smtpUtf8) {
    mailParameters += " SMTPUTF8";
    if (extensions_.eightBitMime) mailParameters += " BODY=8BITMIME";
  }
  const std::string notify = NotifyParameter(options.notify);
  if (!notify.empty() && !options.envelopeId.empty()) {
    const std::string envid = XText(options.envelopeId);
    if (envid.size() <= detail::kMaxEnvelopeIdBytes) mailParameters += " ENVID=" + envid;
  }
  if (!SendCommand("MAIL FROM:", sender + mailParameters) || !accepted(kPositiveLow, kPositiveHigh))
    return fail();
  std::size_t taken = 0;
  std::string refusedLine;
  std::int32_t refusedCode = 0;
  bool anyRefused = false;
  for (std::size_t i = 0; i < recipients.size(); ++i) {
    if (!SendCommand("RCPT TO:", recipients[i] + notify)) return fail();
    const Answer answer = JudgeSmtp(ReadReply(), kPositiveLow, kPositiveHigh);
    if (answer == Answer::kAccepted) {
      ++taken;
      continue;
    }
    // Only a well-formed refusal is a refused recipient.
    if (answer == Answer::kBroken) return fail();
    if (refusals != nullptr) refusals->push_back({i, replyCode, replyLine});
    if (!anyRefused) {
      // The first refusal is what the caller reports; the reply to RSET is not.
      refusedLine = replyLine;
      refusedCode = replyCode;
      refusedIndex = i;
      anyRefused = true;
    }
    if (!options.partial) break;
  }
  if (anyRefused && (!options.partial || taken == 0)) {
    if (!SendCommand("RSET", "") || !accepted(kPositiveLow, kPositiveHigh)) return fail();
    replyLine = refusedLine;
    replyCode = refusedCode;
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
