// The POP3 side: USER and PASS, STAT, RETR into a new mes*.tmp file or
// handed out as it arrives, DELE. Failures give -1, nothing or 0, with QUIT
// after a refusal, and only a close where the protocol is no longer in step
// (a status that is neither +OK nor -ERR, an unrequested reply, a transfer
// cut off). A failed retrieval deletes its file. DELE goes only for a
// message whose retrieval came back whole. The password appears only in the
// PASS line, which is wiped once sent.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "transport/commands.h"
#include "transport/limits.h"
#include "transport/mail_connection.h"
#include "transport/reply_text.h"
#include "transport/retrieval_decoder.h"
#include "transport/secrets.h"
#include "transport/stat_reply.h"
#include "transport/transfer_window.h"

namespace tavrel::transport {

bool MailConnection::LoginPop3(const std::string& user, const std::string& password) {
  ReadGreeting();  // not judged: USER follows whatever came
  if (connectFault == ConnectFault::ImplicitTlsExpected) return false;
  return LoginPop3AfterGreeting(user, password);
}

bool MailConnection::LoginPop3AfterGreeting(const std::string& user, const std::string& password) {
  if (!SendCommand("USER ", user)) return false;
  const Answer userAnswer = JudgePop3(ReadReply());
  if (userAnswer == Answer::kRefused) connectFault = ConnectFault::AuthRefused;
  if (userAnswer != Answer::kAccepted) return false;
  std::string line;
  if (!detail::BuildCommand("PASS ", password, line)) return false;
  const bool sent = SendSecretText(line);
  detail::Wipe(line);
  if (!sent) return false;
  std::string reply = ReadReply();
  const bool accepted = JudgePop3(reply) == Answer::kAccepted;
  if (!accepted && !broken_) connectFault = ConnectFault::AuthRefused;
  // Some servers echo a command they refuse; the password must not stay.
  detail::MaskSecret(replyLine, password);
  detail::Wipe(reply);
  return accepted;
}

int MailConnection::MessageCount() {
  if (connected == 0 || protocol != 2) return -1;
  if (!SendCommandLine("STAT\r\n")) {
    Quit();
    return -1;
  }
  const std::string reply = ReadReply();
  std::int32_t count = 0;
  if (JudgePop3(reply) != Answer::kAccepted || !detail::ParseStatCount(reply, count)) {
    Quit();
    return -1;
  }
  return count;
}

std::optional<std::string> MailConnection::RetrieveMessage(std::uint32_t number,
                                                           const std::string& where) {
  if (!StartRetrieval(number)) return std::nullopt;
  std::string folder = where;
  std::string path;
  if ((folder.empty() && !platform::TempDirectory(folder)) ||
      !platform::MakeTempFile(folder, "mess", path)) {
    Quit();
    return std::nullopt;
  }
  platform::File file;
  bool stored = false;
  try {
    // Text is written whenever a block has gathered, so the file gets few
    // large writes whatever the receives bring.
    std::vector<char> block(detail::kWriteBackBytes);
    std::size_t filled = 0;
    stored = file.Open(path, platform::File::Mode::Write);
    while (stored) {
      const long long got = ReadRetrieved(block.data() + filled, block.size() - filled);
      if (got < 0) {
        stored = false;
      } else {
        filled += static_cast<std::size_t>(got);
        if (got == 0 || filled == block.size()) {
          stored = file.Write(block.data(), filled);
          filled = 0;
        }
        if (got == 0) break;
      }
    }
  } catch (const std::bad_alloc&) {
    // Out of memory in the middle of the reply: a failed retrieval, whose
    // file must not stay behind unregistered.
    stored = false;
  }
  // The last bytes may still be buffered: only Close knows they reached the disk.
  stored = file.Close() && stored;
  if (!stored) {
    platform::RemoveFile(path);
    if (retrieval_.phase == Retrieval::Phase::kBody) broken_ = true;
    Quit();
    return std::nullopt;
  }
  return std::optional<std::string>(std::move(path));  // a copy could fail with the file made
}

bool MailConnection::StartHeaderRetrieval(std::uint32_t number) {
  if (connected == 0 || protocol != 2) return false;
  if (retrieval_.phase == Retrieval::Phase::kBody && !FinishRetrieval()) return false;
  if (!DiscardEarlyReply()) return false;
  try {
    return StartRetrievalWith("TOP " + std::to_string(number) + " 0\r\n");
  } catch (const std::bad_alloc&) {
    Quit();
    return false;
  }
}

bool MailConnection::StartRetrievalWith(const std::string& command) {
  ResetRetrieval();
  if (!SendText(command)) return false;
  if (!CheckPop3Reply(ReadReply())) {
    Quit();
    return false;
  }
  retrieval_.text.reserve(detail::kReceiveBytes + 2);
  retrieval_.window = TransferWindow(timeouts_.ioMs);
  retrieval_.phase = Retrieval::Phase::kBody;
  return true;
}

template <typename Take>
bool MailConnection::ReadListLines(Take take) {
  TransferWindow window(timeouts_.ioMs);
  // Each turn reads one line, which the window bounds in time and the
  // reply cap in size; a list must keep moving to go on.
  for (;;) {
    const int wait = window.LeftMs();
    if (wait < 0 && !window.Renew()) return false;
    std::string line = ReadReplyWithin(wait < 0 ? timeouts_.ioMs : wait);
    if (line.empty() || !window.Count(line.size())) return false;
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) line.resize(line.size() - 2);
    if (line == ".") return true;
    if (!line.empty() && line[0] == '.') line.erase(0, 1);
    if (!take(line)) return false;
  }
}

namespace {

// "NUMBER REST": the number and the rest after one or more spaces.
bool SplitListLine(const std::string& line, std::uint32_t& number, std::string& rest) {
  std::size_t i = 0;
  std::uint64_t value = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i < 10)
    value = value * 10 + static_cast<std::uint64_t>(line[i++] - '0');
  if (i == 0 || value == 0 || value > 0xFFFFFFFFu || i >= line.size() || line[i] != ' ') return false;
  while (i < line.size() && line[i] == ' ') ++i;
  number = static_cast<std::uint32_t>(value);
  rest = line.substr(i);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
  return !rest.empty();
}

}  // namespace

Listing MailConnection::ListUids(std::vector<MailboxEntry>& entries) {
  entries.clear();
  if (connected == 0 || protocol != 2) return Listing::kLost;
  try {
    if (!SendText("UIDL\r\n")) {
      Quit();
      return Listing::kLost;
    }
    const std::string reply = ReadReply();
    if (reply.empty()) {
      Quit();
      return Listing::kLost;
    }
    if (!CheckPop3Reply(reply)) return Listing::kRefused;
    std::uint32_t number = 0;
    std::string id;
    bool ordered = true;
    const bool read = ReadListLines([&](const std::string& line) {
      // Ids are 1 to 70 printable characters (RFC 1939, 7); a longer one
      // still counts, as a server's own spelling.
      if (!SplitListLine(line, number, id) || id.size() > 512) return false;
      if (!entries.empty() && number <= entries.back().handle) ordered = false;
      entries.push_back(MailboxEntry{number, id, -1});
      return true;
    });
    if (!read || !ordered) {
      Quit();
      return Listing::kLost;
    }
  } catch (const std::bad_alloc&) {
    Quit();
    return Listing::kLost;
  }
  return Listing::kOk;
}

bool MailConnection::ListSizes(std::vector<MailboxEntry>& entries) {
  if (connected == 0 || protocol != 2) return false;
  try {
    if (!SendText("LIST\r\n") || !CheckPop3Reply(ReadReply())) {
      Quit();
      return false;
    }
    std::size_t at = 0;
    std::uint32_t number = 0;
    std::string size;
    // Without UIDL's entries, LIST's own make them, ids empty.
    const bool fill = entries.empty();
    const bool read = ReadListLines([&](const std::string& line) {
      if (!SplitListLine(line, number, size)) return false;
      std::int64_t value = 0;
      for (const char c : size) {
        if (c < '0' || c > '9' || value > (std::int64_t{1} << 50)) return false;
        value = value * 10 + (c - '0');
      }
      if (fill) {
        if (!entries.empty() && number <= entries.back().handle) return false;
        entries.push_back(MailboxEntry{number, std::string(), value});
        return true;
      }
      // Both lists are in number order: one pass pairs them.
      while (at < entries.size() && entries[at].handle < number) ++at;
      if (at < entries.size() && entries[at].handle == number) entries[at].size = value;
      return true;
    });
    if (!read) {
      Quit();
      return false;
    }
  } catch (const std::bad_alloc&) {
    Quit();
    return false;
  }
  return true;
}

bool MailConnection::StartRetrieval(std::uint32_t number) {
  if (connected == 0 || protocol != 2) return false;
  try {
    // A reply left unread would put the connection out of step.
    if (retrieval_.phase == Retrieval::Phase::kBody && !FinishRetrieval()) return false;
    if (retrieval_.sentEarly != number && !DiscardEarlyReply()) return false;
    const bool sent = retrieval_.sentEarly == number && number != 0;
    const bool lost = retrieval_.earlySendFailed;
    ResetRetrieval();
    if (lost) {
      Quit();
      return false;
    }
    // A send that failed leaves the connection to the caller, as it did;
    // one held back because the server is out of step closes it.
    if (!sent && !SendCommandLine("RETR " + std::to_string(number) + "\r\n")) {
      if (broken_) Quit();
      return false;
    }
    if (JudgePop3(ReadReply()) != Answer::kAccepted) {
      Quit();
      return false;
    }
    retrieval_.number = number;
    retrieval_.text.reserve(detail::kReceiveBytes + 2);
  } catch (const std::bad_alloc&) {
    Quit();
    return false;
  }
  retrieval_.window = TransferWindow(timeouts_.ioMs);
  retrieval_.phase = Retrieval::Phase::kBody;
  return true;
}

void MailConnection::SendNextRetrievalEarly(std::uint32_t next) {
  retrieval_.sendNext = next;
  if (pipelining_ && retrieval_.phase == Retrieval::Phase::kBody) {
    try {
      SendEarlyRetrieval();
    } catch (const std::bad_alloc&) {
      retrieval_.earlySendFailed = true;
    }
  }
}

void MailConnection::SendEarlyRetrieval() {
  Retrieval& r = retrieval_;
  if (r.sendNext == 0) return;
  const std::uint32_t next = r.sendNext;
  r.sendNext = 0;
  // A failed send shows at the next StartRetrieval; this message is whole.
  // Without pipelining the reply just ended, so any byte after it is one
  // nobody asked for.
  const std::string line = "RETR " + std::to_string(next) + "\r\n";
  if (pipelining_ ? SendText(line) : SendCommandLine(line)) {
    r.sentEarly = next;
  } else {
    r.earlySendFailed = true;
  }
}

long long MailConnection::ReadRetrieved(char* buffer, std::size_t size) {
  Retrieval& r = retrieval_;
  // Each turn either hands out bytes, ends, or takes one receive, which the
  // transfer window and kMaxRetrievedBytes bound.
  for (;;) {
    if (r.offset < r.text.size()) {
      const std::size_t n = std::min(size, r.text.size() - r.offset);
      std::memcpy(buffer, r.text.data() + r.offset, n);
      r.offset += n;
      return static_cast<long long>(n);
    }
    if (r.phase == Retrieval::Phase::kDone) return 0;
    if (r.phase != Retrieval::Phase::kBody) return -1;
    bool received = false;
    try {
      received = ReceiveRetrieved();
    } catch (const std::bad_alloc&) {
      received = false;
    }
    if (!received) {
      FailRetrieval();
      return -1;
    }
  }
}

bool MailConnection::ReceiveRetrieved() {
  Retrieval& r = retrieval_;
  r.text.clear();
  r.offset = 0;
  if (!pending_.empty()) {
    pending_.erase(0, r.decoder.Feed(pending_, r.text));
  } else {
    // The body is decoded straight from the receive buffer; only bytes after
    // the end line (the start of a next reply) are kept in pending_.
    std::array<char, detail::kReceiveBytes> buffer;
    const int wait = r.window.LeftMs();
    const long long received = wait < 0 ? -1 : SocketReceive(buffer.data(), buffer.size(), wait);
    if (received == 0) return false;
    if (received < 0) {
      // A receive that ran to the window's end is a quiet window, which the
      // next window may make up for if this one brought enough.
      return r.window.Ended() && r.window.Renew();
    }
    const std::string_view piece(buffer.data(), std::min(static_cast<std::size_t>(received), buffer.size()));
    if (!r.window.Count(piece.size())) return false;
    const std::size_t taken = r.decoder.Feed(piece, r.text);
    if (taken < piece.size()) pending_.append(piece.substr(taken));
  }
  r.total += static_cast<std::int64_t>(r.text.size());
  if (r.total > detail::kMaxRetrievedBytes) return false;
  if (log_) r.lines += static_cast<std::uint64_t>(std::count(r.text.begin(), r.text.end(), '\n'));
  if (r.decoder.Finished()) {
    r.phase = Retrieval::Phase::kDone;
    if (log_) log_->Transfer(false, r.lines, static_cast<std::uint64_t>(r.total));
    if (r.number != 0) {
      if (retrieved_.size() <= r.number) retrieved_.resize(r.number + std::size_t{1});
      retrieved_[r.number] = true;
    }
    SendEarlyRetrieval();
  }
  return true;
}

bool MailConnection::FinishRetrieval() {
  Retrieval& r = retrieval_;
  try {
    while (r.phase == Retrieval::Phase::kBody) {
      if (!ReceiveRetrieved()) {
        FailRetrieval();
        return false;
      }
    }
  } catch (const std::bad_alloc&) {
    FailRetrieval();
    return false;
  }
  r.text.clear();
  r.offset = 0;
  return r.phase == Retrieval::Phase::kDone;
}

bool MailConnection::AbandonRetrieval() {
  retrieval_.sendNext = 0;
  if (retrieval_.phase == Retrieval::Phase::kBody && !FinishRetrieval()) return false;
  try {
    return DiscardEarlyReply();
  } catch (const std::bad_alloc&) {
    FailRetrieval();
    return false;
  }
}

bool MailConnection::DiscardEarlyReply() {
  Retrieval& r = retrieval_;
  if (r.earlySendFailed) {
    FailRetrieval();
    return false;
  }
  if (r.sentEarly == 0) return true;
  r.sentEarly = 0;
  // Judged without touching replyLine: the caller's last reply stays the
  // one it saw.
  const std::string reply = ReadReply();
  if (reply.empty()) {
    FailRetrieval();
    return false;
  }
  const detail::Pop3Status status = detail::JudgePop3Status(reply);
  if (status == detail::Pop3Status::kNegative) return true;
  if (status == detail::Pop3Status::kGarbage) {
    broken_ = true;
    garbled_ = true;
    FailRetrieval();
    return false;
  }
  ResetRetrieval();
  r.window = TransferWindow(timeouts_.ioMs);
  r.phase = Retrieval::Phase::kBody;
  return FinishRetrieval();
}

void MailConnection::FailRetrieval() {
  // The reply was cut off or ran out of time: a QUIT would wait another
  // deadline behind the rest of it.
  broken_ = true;
  ResetRetrieval();
  Quit();
}

void MailConnection::ResetRetrieval() {
  Retrieval& r = retrieval_;
  r.phase = Retrieval::Phase::kNone;
  r.number = 0;
  r.decoder.Reset();
  r.text.clear();
  r.offset = 0;
  r.total = 0;
  r.lines = 0;
  r.sendNext = 0;
  r.sentEarly = 0;
  r.earlySendFailed = false;
}

bool MailConnection::RetrievalConfirmed(std::uint32_t number) const {
  return number < retrieved_.size() && retrieved_[number];
}

int MailConnection::DeleteMessage(std::uint32_t number) {
  if (connected == 0 || protocol != 2) return 0;
  // A message we have not seen whole is not the one the caller means.
  if (!RetrievalConfirmed(number) ||
      !SendCommandLine("DELE " + std::to_string(number) + "\r\n") ||
      JudgePop3(ReadReply()) != Answer::kAccepted) {
    Quit();
    return 0;
  }
  return 1;
}

}  // namespace tavrel::transport
