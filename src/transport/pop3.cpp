// The POP3 side: USER and PASS, STAT, RETR into a new mes*.tmp file, DELE.
// Failures give -1, nothing or 0, with QUIT where the protocol is no longer
// in step. A failed retrieval deletes its file. The password appears only in
// the PASS line, which is wiped once sent.
#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "platform/files.h"
#include "transport/commands.h"
#include "transport/limits.h"
#include "transport/mail_connection.h"
#include "transport/retrieval_decoder.h"
#include "transport/secrets.h"
#include "transport/stat_reply.h"
#include "transport/transfer_window.h"

namespace tavrel::transport {

bool MailConnection::LoginPop3(const std::string& user, const std::string& password) {
  ReadReply();  // the greeting is not judged: USER follows whatever came
  return LoginPop3AfterGreeting(user, password);
}

bool MailConnection::LoginPop3AfterGreeting(const std::string& user, const std::string& password) {
  if (!SendCommand("USER ", user) || !CheckPop3Reply(ReadReply())) return false;
  std::string line;
  if (!detail::BuildCommand("PASS ", password, line)) return false;
  const bool sent = SendText(line);
  detail::Wipe(line);
  if (!sent) return false;
  std::string reply = ReadReply();
  const bool accepted = CheckPop3Reply(reply);
  // Some servers echo a command they refuse; the password must not stay.
  detail::MaskSecret(replyLine, password);
  detail::Wipe(reply);
  return accepted;
}

int MailConnection::MessageCount() {
  if (connected == 0 || protocol != 2) return -1;
  if (!SendText("STAT\r\n")) return -1;
  const std::string reply = ReadReply();
  std::int32_t count = 0;
  if (!CheckPop3Reply(reply) || !detail::ParseStatCount(reply, count)) {
    Quit();
    return -1;
  }
  return count;
}

std::optional<std::string> MailConnection::RetrieveMessage(std::uint32_t number,
                                                           const std::string& where) {
  if (connected == 0 || protocol != 2) return std::nullopt;
  if (!SendText("RETR " + std::to_string(number) + "\r\n")) return std::nullopt;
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
    stored = file.Open(path, platform::File::Mode::Write) && ReceiveMessageInto(file);
  } catch (const std::bad_alloc&) {
    // Out of memory in the middle of the reply: a failed retrieval, whose
    // file must not stay behind unregistered.
    stored = false;
  }
  // The last bytes may still be buffered: only Close knows they reached the disk.
  stored = file.Close() && stored;
  if (!stored) {
    platform::RemoveFile(path);
    Quit();
    return std::nullopt;
  }
  return std::optional<std::string>(std::move(path));  // a copy could fail with the file made
}

bool MailConnection::ReceiveMessageInto(platform::File& file) {
  if (!CheckPop3Reply(ReadReply())) return false;
  RetrievalDecoder decoder;
  std::string text;
  text.reserve(detail::kWriteBackBytes + detail::kReceiveBytes);
  std::int64_t written = 0;
  TransferWindow window(timeouts_.ioMs);
  // The body is decoded straight from the receive buffer; only bytes after
  // the end line (the start of a next reply) are kept in pending_.
  std::array<char, detail::kReceiveBytes> buffer;
  // Bounded by kMaxRetrievedBytes and by the transfer windows: each must
  // bring kMinBytesPerWindow or the message's end.
  for (;;) {
    if (!pending_.empty()) {
      pending_.erase(0, decoder.Feed(pending_, text));
    } else {
      const int wait = window.LeftMs();
      const long long received = wait < 0 ? -1 : SocketReceive(buffer.data(), buffer.size(), wait);
      if (received == 0) return false;
      if (received < 0) {
        // A receive that ran to the window's end is a quiet window, which
        // the next window may make up for if this one brought enough.
        if (!window.Ended() || !window.Renew()) return false;
        continue;
      }
      const std::string_view piece(buffer.data(), std::min(static_cast<std::size_t>(received), buffer.size()));
      if (!window.Count(piece.size())) return false;
      const std::size_t taken = decoder.Feed(piece, text);
      if (taken < piece.size()) pending_.append(piece.substr(taken));
    }
    if (text.size() >= detail::kWriteBackBytes || decoder.Finished()) {
      written += static_cast<std::int64_t>(text.size());
      if (written > detail::kMaxRetrievedBytes || !file.Write(text)) return false;
      text.clear();
    }
    if (decoder.Finished()) return true;
  }
}

int MailConnection::DeleteMessage(std::uint32_t number) {
  if (connected == 0 || protocol != 2) return 0;
  if (!SendText("DELE " + std::to_string(number) + "\r\n") || !CheckPop3Reply(ReadReply())) {
    Quit();
    return 0;
  }
  return 1;
}

}  // namespace tavrel::transport
