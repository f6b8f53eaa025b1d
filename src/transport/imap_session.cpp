/*
 * Runs one IMAP session: it logs in, selects a folder, lists its messages, streams them one at a
 * time and deletes or moves them. Commands go out under a fresh tag and time window; NextPiece
 * cuts what comes back out of buffer_, ReadResponse joins the pieces into one text, and
 * ReadToTagged reads on to the tagged reply. Open must succeed first, and after StartFetch has
 * returned true, FinishFetch must run before another command, since the rest of that reply is
 * still in the stream. When the stream is broken or out of step, Lose closes the channel. A UID
 * enters committed_ once its move or expunge is confirmed.
 */
#include "transport/imap_session.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "charset/mailbox_name.h"
#include "transport/limits.h"
#include "transport/sasl.h"
#include "transport/secrets.h"

namespace tavrel::transport {
namespace detail {

// Joins runs of consecutive UIDs: 3, 4, 5, 9 gives "3:5,9". The input should be ascending and free
// of duplicates, or the runs are not found and the set grows longer. An empty list gives an empty
// string, which is no valid set for a command.
std::string UidSet(const std::vector<std::uint32_t>& uids) {
  std::string set;
  for (std::size_t i = 0; i < uids.size();) {
    std::size_t j = i;
    while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1) ++j;
    if (!set.empty()) set += ',';
    set += std::to_string(uids[i]);
    if (j > i) set += ':' + std::to_string(uids[j]);
    i = j + 1;
  }
  return set;
}

// A quoted string cannot carry CR, LF or NUL, and a line break would also end the command early,
// so such text is refused. A quote or backslash gets a backslash in front: a"b becomes "a\"b". On
// false, quoted is half built.
bool ImapQuoted(std::string_view text, std::string& quoted) {
  quoted = "\"";
  for (const char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return true;
}

namespace {

// Takes the digits off the front of text. It stops after nineteen, which fit in 64 bits; a
// twentieth digit stays in text for the caller to trip over.
bool ReadNumber(std::string_view& text, std::uint64_t& value) {
  std::size_t i = 0;
  value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i < 19)
    value = value * 10 + static_cast<std::uint64_t>(text[i++] - '0');
  if (i == 0) return false;
  text.remove_prefix(i);
  return true;
}

// Only text is folded, so head must be given in upper case.
bool StartsWithIgnoringCase(std::string_view text, std::string_view head) {
  if (text.size() < head.size()) return false;
  for (std::size_t i = 0; i < head.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != head[i]) return false;
  }
  return true;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

// "* SEARCH 2 5" adds 2 and 5. The numbers are appended, so several SEARCH responses to one
// command add up, and "* SEARCH" alone is a valid empty result. On false, the numbers read before
// the fault remain in uids.
bool ParseSearch(std::string_view text, std::vector<std::uint32_t>& uids) {
  if (!StartsWithIgnoringCase(text, "* SEARCH")) return false;
  text.remove_prefix(8);
  // Each turn takes a space and a number, so the loop ends with the text.
  while (!text.empty()) {
    if (text[0] != ' ') return false;
    text.remove_prefix(1);
    // A space at the end of the line is tolerated.
    if (text.empty()) break;
    if (text[0] == '(') break;  // a MODSEQ or similar extension: the numbers are before it
    std::uint64_t value = 0;
    // A UID is a 32-bit number above zero.
    if (!ReadNumber(text, value) || value == 0 || value > 0xFFFFFFFFu) return false;
    uids.push_back(static_cast<std::uint32_t>(value));
  }
  return true;
}

// "* 12 FETCH (UID 7 RFC822.SIZE 300)" gives uid 7 and size 300, in either order; 12 is the
// sequence number and is ignored. An item that is absent leaves 0 or -1 and still returns true, so
// the caller must check both.
bool ParseFetch(std::string_view text, std::uint32_t& uid, std::int64_t& size) {
  uid = 0;
  size = -1;
  const std::string upper = Upper(text);
  const std::size_t open = upper.find(" FETCH (");
  if (upper.compare(0, 2, "* ") != 0 || open == std::string::npos) return false;
  std::string_view items = std::string_view(upper).substr(open + 8);
  for (const std::string_view key : {std::string_view("UID "), std::string_view("RFC822.SIZE ")}) {
    std::size_t at = 0;
    // The key must start an item: after "(" or a space.
    for (;;) {
      at = items.find(key, at);
      // Position 0 comes right after the parenthesis, which the cut above removed. Without this
      // test a key could match inside a longer item name that ends the same way.
      if (at == std::string_view::npos || at == 0 || items[at - 1] == ' ') break;
      at += key.size();
    }
    if (at == std::string_view::npos) continue;
    std::string_view rest = items.substr(at + key.size());
    std::uint64_t value = 0;
    if (!ReadNumber(rest, value)) return false;
    if (key[0] == 'U') {
      if (value == 0 || value > 0xFFFFFFFFu) return false;
      uid = static_cast<std::uint32_t>(value);
    } else {
      // Nineteen digits can exceed what a signed 64-bit number holds; the bound keeps the cast
      // exact.
      if (value > (std::uint64_t{1} << 62)) return false;
      size = static_cast<std::int64_t>(value);
    }
  }
  return true;
}

}  // namespace detail

namespace {

using detail::ImapQuoted;

bool StartsWith(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

// Finds word anywhere, even inside a longer word, and word must be upper case. Callers who need it
// at a certain place pass just that cut of the text.
bool HasWordIgnoringCase(std::string_view text, std::string_view word) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper.find(word) != std::string::npos;
}

// The capability words of "* CAPABILITY a b" or of a "[CAPABILITY a b]"
// code, upper case with a space on each side; empty when there are none.
std::string CapabilitiesIn(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::size_t at = upper.find("[CAPABILITY ");
  std::size_t end = std::string::npos;
  if (at != std::string::npos) {
    // Twelve is the length of "[CAPABILITY ". The code ends at its bracket, so the human-readable
    // text after it is not taken for capabilities.
    at += 12;
    end = upper.find(']', at);
  } else if (StartsWith(upper, "* CAPABILITY ")) {
    at = 13;
  } else {
    return {};
  }
  // The outer spaces let a search for " MOVE " find a whole word at either end of the list too,
  // and not a part of another word.
  return " " + upper.substr(at, end == std::string::npos ? std::string::npos : end - at) + " ";
}

}  // namespace

// Gives A0001, A0002 and so on; after A99999 the number wraps to A0000, so a tag fits the array
// with room to spare.
std::string ImapSession::NextTag() {
  char tag[16];
  std::snprintf(tag, sizeof tag, "A%04u", static_cast<unsigned>(++tagNumber_ % 100000));
  return tag;
}

// A failed send has already closed the session when this returns, so callers need only pass the
// failure on.
bool ImapSession::Send(const std::string& line) {
  if (!channel_.ChannelSend(line.data(), line.size(), channel_.ChannelTimeouts().ioMs)) {
    Lose();
    return false;
  }
  return true;
}

// Leaves replyLine, committed_ and deleted_ as they are, so the last reply and the confirmed
// deletions can still be read after a loss.
void ImapSession::Lose() {
  open_ = false;
  inBody_ = false;
  literal_ = {};
  channel_.ChannelClose();
}

// Forgets the old connection's state without touching the channel. literal_ goes along with
// buffer_, since it is a view into it.
void ImapSession::Drop() {
  open_ = false;
  inBody_ = false;
  literal_ = {};
  buffer_.clear();
  offset_ = 0;
  reader_.Reset();
  deleted_.clear();
}

// Hands out a line or some bytes of a literal, receiving more when the buffer is used up. The
// bytes are views into the reader or into buffer_, so they must be used before the next call. On
// false the channel is still open; closing it is up to the callers.
bool ImapSession::NextPiece(ImapReader::Piece& piece) {
  // Each turn takes bytes from the buffer or one receive, which the
  // transfer window bounds in time.
  for (;;) {
    std::size_t used = 0;
    piece = reader_.Next(std::string_view(buffer_).substr(offset_), used);
    offset_ += used;
    if (piece.kind == ImapReader::Kind::kText || piece.kind == ImapReader::Kind::kLiteral) return true;
    if (piece.kind == ImapReader::Kind::kError) return false;
    // The reader asked for more, so it has taken all the bytes and nothing is lost by clearing.
    buffer_.clear();
    offset_ = 0;
    std::array<char, detail::kReceiveBytes> bytes;
    int wait = window_.LeftMs();
    if (wait < 0) {
      if (!window_.Renew()) return false;
      wait = window_.LeftMs();
    }
    const long long got = channel_.ChannelReceive(bytes.data(), bytes.size(), wait);
    // Zero is the end of the stream, which in the middle of a response is a loss.
    if (got == 0) return false;
    if (got < 0) {
      // A failed receive is tried again only if the window has ended and can be renewed; otherwise
      // the connection counts as lost.
      if (window_.Ended() && window_.Renew()) continue;
      return false;
    }
    const auto size = std::min(static_cast<std::size_t>(got), bytes.size());
    if (!window_.Count(size)) return false;
    buffer_.assign(bytes.data(), size);
  }
}

// Gives one response as a single text, with its literals turned into quoted strings so that
// parsers see one form. With stopAtBody it stops before a message body and leaves those bytes in
// the stream for ReadFetched. It does not close the channel on failure.
bool ImapSession::ReadResponse(Response& response, bool stopAtBody) {
  response = Response{};
  // Each turn takes a line or a small literal; the text's size is bounded
  // by the line cap, and the number of literals by the text they add to.
  for (;;) {
    ImapReader::Piece piece;
    if (!NextPiece(piece) || piece.kind != ImapReader::Kind::kText) return false;
    if (response.text.size() + piece.bytes.size() > detail::kMaxImapLineBytes) return false;
    if (!piece.literalFollows) {
      response.text.append(piece.bytes);
      return true;
    }
    // "... BODY[] {123}" or "BODY[HEADER] {123}": the message itself.
    const std::string_view line = piece.bytes;
    const std::size_t brace = line.rfind('{');
    std::string_view before = line.substr(0, brace);
    while (!before.empty() && before.back() == ' ') before.remove_suffix(1);
    // A partial fetch names its origin after the bracket: "BODY[]<0>" is cut back to "BODY[]", so
    // the test below still sees the closing bracket.
    if (!before.empty() && before.back() == '>') {
      const std::size_t lt = before.rfind('<');
      if (lt != std::string_view::npos) before = before.substr(0, lt);
    }
    const std::size_t body = before.rfind("BODY[");
    // The section must stand right before the literal and the response must be untagged. When an
    // earlier literal was folded in, the start of the response is in response.text and no longer
    // in this line.
    const bool isBody = stopAtBody && StartsWith(response.text.empty() ? line : response.text, "* ") &&
                        body != std::string_view::npos && !before.empty() && before.back() == ']';
    response.text.append(line.substr(0, brace));
    if (isBody) {
      response.bodyFollows = true;
      response.bodySize = piece.literalSize;
      return true;
    }
    // Checked before a byte is read, so the announced size cannot make literal grow past the cap.
    if (piece.literalSize > detail::kMaxImapSmallLiteral) return false;
    std::string literal;
    // An empty literal skips the loop, which matches the reader: it gives no piece for a size of
    // zero.
    while (literal.size() < piece.literalSize) {
      ImapReader::Piece part;
      if (!NextPiece(part) || part.kind != ImapReader::Kind::kLiteral) return false;
      literal.append(part.bytes);
    }
    // For example, a LIST line ending in {5} with the literal a"b\c gets "a\"b\\c" in its place,
    // and the text goes on behind it.
    std::string quoted = "\"";
    for (const char c : literal) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    response.text += quoted + "\"";
  }
}

// Handles what an untagged response means for the session itself, whichever command is running. A
// capability list replaces the old one as a whole. True means the server said BYE, and the caller
// must then close.
bool ImapSession::Untagged(const std::string& text) {
  const std::string caps = CapabilitiesIn(text);
  if (!caps.empty()) capabilities_ = caps;
  if (HasWordIgnoringCase(text.substr(0, 6), "* BYE")) {
    replyLine = text;
    replyCode = 0;
    return true;
  }
  return false;
}

// Passes untagged responses to the callback until the reply with this tag comes. kOk and kNo leave
// the session usable; kLost means that it has been closed. BYE is not passed on.
template <typename OnUntagged>
ImapSession::Status ImapSession::ReadToTagged(const std::string& tag, OnUntagged untagged) {
  Response response;
  // Each turn reads one response; the window bounds how long they may come.
  for (;;) {
    if (!ReadResponse(response, false)) {
      Lose();
      return Status::kLost;
    }
    const std::string& text = response.text;
    if (StartsWith(text, "* ")) {
      if (Untagged(text)) {
        Lose();
        return Status::kLost;
      }
      untagged(text);
      continue;
    }
    if (StartsWith(text, "+")) continue;  // a continuation nobody asked for
    // The space after the tag matters: without it A1000 would match a reply to A10000.
    if (!StartsWith(text, tag + " ")) {
      // Garbage, or a tag not ours: the stream is out of step.
      garbled_ = true;
      Lose();
      return Status::kLost;
    }
    replyLine = text;
    // Three characters cover "OK ", "NO " and "BAD", and keep words of the text behind the status
    // out of the test.
    const std::string status = text.substr(tag.size() + 1, 3);
    const std::string caps = CapabilitiesIn(text);
    if (!caps.empty()) capabilities_ = caps;
    if (HasWordIgnoringCase(status, "OK")) {
      replyCode = 1;
      return Status::kOk;
    }
    replyCode = 0;
    // NO and BAD both count as a refusal that leaves the stream in step. A status that is neither
    // of these nor OK cannot be trusted to end the reply.
    if (HasWordIgnoringCase(status, "NO") || HasWordIgnoringCase(status, "BAD")) return Status::kNo;
    Lose();
    return Status::kLost;
  }
}

// The window starts anew with each command, so the time one command took is not charged to the
// next.
template <typename OnUntagged>
ImapSession::Status ImapSession::Command(const std::string& command, OnUntagged untagged) {
  const std::string tag = NextTag();
  window_ = TransferWindow(channel_.ChannelTimeouts().ioMs);
  if (!Send(tag + " " + command + "\r\n")) return Status::kLost;
  return ReadToTagged(tag, untagged);
}

ImapSession::Status ImapSession::Command(const std::string& command) {
  return Command(command, [](const std::string&) {});
}

// Used for implicit TLS and after STARTTLS alike; afterGoAhead tells TlsFault which of the two it
// was. Afterwards the channel is encrypted and reading goes on with an empty buffer.
bool ImapSession::StartTls(const ServerTarget& target) {
  const bool afterGoAhead = target.security == Security::StartTls;
  // Bytes already received came in plain text. If kept, they would be read after the handshake as
  // if they had come under TLS.
  if (offset_ < buffer_.size()) {
    detail::Wipe(buffer_);
    offset_ = 0;
    fault = ConnectFault::DataBeforeTls;
    return false;
  }
  const platform::TlsResult result = channel_.ChannelStartTls(target.host, target.caPath);
  fault = TlsFault(result, afterGoAhead);
  return result == platform::TlsResult::Ok;
}

// The order is fixed: TLS, greeting, capabilities, login, capabilities again, hierarchy separator,
// SELECT, and last the check of the folder to move to. Later steps rely on earlier ones, such as
// the folder names on the separator.
bool ImapSession::Open(const ServerTarget& target, const std::string& user,
                       const std::string& password) {
  Drop();
  committed_.clear();
  garbled_ = false;
  fault = ConnectFault::None;
  tagNumber_ = 0;
  capabilities_.clear();
  // Set before the login because Authenticate's loop runs only while open_ holds.
  open_ = true;
  if (target.security == Security::Implicit && !StartTls(target)) return false;
  window_ = TransferWindow(channel_.ChannelTimeouts().ioMs);
  Response greeting;
  if (!ReadResponse(greeting, false)) return false;
  replyLine = greeting.text;
  if (!StartsWith(greeting.text, "* OK")) {
    // PREAUTH would skip the login over plain text; BYE refuses us.
    replyCode = 0;
    fault = ConnectFault::ProtocolError;
    return false;
  }
  replyCode = 1;
  // The greeting may carry a capability code, which makes the CAPABILITY command below
  // unnecessary.
  Untagged(greeting.text);
  if (target.security == Security::StartTls) {
    // Asked for only when the greeting did not list them.
    if (capabilities_.empty() && Command("CAPABILITY") != Status::kOk) return false;
    if (capabilities_.find(" STARTTLS ") == std::string::npos) {
      fault = ConnectFault::TlsNotOffered;
      return false;
    }
    const std::string tag = NextTag();
    window_ = TransferWindow(channel_.ChannelTimeouts().ioMs);
    if (!Send(tag + " STARTTLS\r\n")) return false;
    Response response;
    // Only the tagged OK may come before the handshake.
    if (!ReadResponse(response, false) || !StartsWith(response.text, tag + " ")) return false;
    replyLine = response.text;
    if (!HasWordIgnoringCase(response.text.substr(tag.size() + 1, 3), "OK")) {
      replyCode = 0;
      fault = ConnectFault::TlsNotOffered;
      return false;
    }
    if (!StartTls(target)) return false;
    // What the server said before TLS is forgotten.
    capabilities_.clear();
  }
  if (capabilities_.empty() && Command("CAPABILITY") != Status::kOk) return false;
  if (!Login(target, user, password)) return false;
  // The list after the login is the one that names UIDPLUS and MOVE.
  if (Command("CAPABILITY") != Status::kOk) return false;
  // The hierarchy separator: LIST "" "" answers with the root's.
  bool listed = false;
  // From '* LIST (\Noselect) "/" ""' rest becomes '"/" ""' and the separator is the slash. A
  // backslash is itself escaped inside the quotes, so the character after it is taken. Only the
  // first LIST response with its flags closed counts.
  if (Command("LIST \"\" \"\"", [&](const std::string& text) {
        if (!StartsWith(text, "* LIST ") || listed) return;
        const std::size_t close = text.find(") ");
        if (close == std::string::npos) return;
        const std::string_view rest = std::string_view(text).substr(close + 2);
        listed = true;
        if (rest.size() >= 3 && rest[0] == '"') separator_ = rest[1] == '\\' ? rest[2] : rest[1];
        else separator_ = 0;  // NIL: a flat name space
      }) != Status::kOk)
    return false;
  // Must follow the LIST above, since ServerName joins the levels with separator_.
  folder_ = ServerName(target.folder);
  moveTo_ = target.receive.moveTo.empty() ? std::string() : ServerName(target.receive.moveTo);
  std::string quoted;
  if (!ImapQuoted(folder_, quoted)) return false;
  uidValidity_ = 0;
  const Status selected = Command("SELECT " + quoted, [&](const std::string& text) {
    const std::size_t at = text.find("[UIDVALIDITY ");
    if (at == std::string::npos) return;
    // Thirteen is the length of "[UIDVALIDITY ". Ten digits cannot overflow 64 bits, and a value
    // past 32 bits is dropped, which leaves 0 and makes Open fail.
    std::string_view rest = std::string_view(text).substr(at + 13);
    std::uint64_t value = 0;
    std::size_t i = 0;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && i < 10)
      value = value * 10 + static_cast<std::uint64_t>(rest[i++] - '0');
    if (value <= 0xFFFFFFFFu) uidValidity_ = static_cast<std::uint32_t>(value);
  });
  if (selected == Status::kNo) fault = ConnectFault::NoSuchFolder;
  if (selected != Status::kOk) return false;
  if (uidValidity_ == 0) {
    // Without it no UID can be trusted across sessions.
    fault = ConnectFault::ProtocolError;
    return false;
  }
  // Checked now so that a missing folder shows up here and not at the first Delete.
  if (!moveTo_.empty() && !FolderExists(moveTo_)) {
    // When the connection was lost during the check, nothing is known about the folder, so the
    // fault is left as it was.
    if (open_) fault = ConnectFault::NoSuchFolder;
    return false;
  }
  return open_;
}

// A name that is listed but marked as not selectable or not existing cannot take messages, so it
// counts as absent.
bool ImapSession::FolderExists(const std::string& name) {
  std::string quoted;
  if (!ImapQuoted(name, quoted)) return false;
  bool found = false;
  const Status status = Command("LIST \"\" " + quoted, [&](const std::string& text) {
    if (StartsWith(text, "* LIST ") && text.find("\\Noselect") == std::string::npos &&
        text.find("\\NonExistent") == std::string::npos)
      found = true;
  });
  return status == Status::kOk && found;
}

// Turns the configured path into the server's spelling: with a dot as separator, "inbox/Lists"
// becomes "INBOX.Lists". Each level is encoded by itself, so the separator between them stays as
// the server gave it. An empty path means INBOX.
std::string ImapSession::ServerName(const std::string& folder) const {
  if (folder.empty()) return "INBOX";
  std::string name;
  std::size_t start = 0;
  // One level per "/"; the parser refused empty levels.
  for (;;) {
    const std::size_t slash = folder.find('/', start);
    std::string level = folder.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // INBOX is case-insensitive as the first level only; deeper down it is an ordinary name and
    // keeps its case.
    if (start == 0) {
      std::string upper = level;
      for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (upper == "INBOX") level = "INBOX";
    }
    name += charset::EncodeMailboxName(level);
    if (slash == std::string::npos) break;
    // A flat name space has no separator, so the slash goes into the name itself.
    name += separator_ != 0 ? separator_ : '/';
    start = slash + 1;
  }
  return name;
}

// By default the plain LOGIN command is used. If the server lists LOGINDISABLED, the default
// becomes AUTHENTICATE PLAIN; a mechanism that was chosen explicitly is kept.
bool ImapSession::Login(const ServerTarget& target, const std::string& user,
                        const std::string& password) {
  AuthMechanism mechanism = target.auth;
  if (mechanism == AuthMechanism::Default && capabilities_.find(" LOGINDISABLED ") != std::string::npos)
    mechanism = AuthMechanism::Plain;
  bool ok = false;
  if (mechanism == AuthMechanism::Default) {
    std::string quotedUser, quotedPassword;
    if (!ImapQuoted(user, quotedUser) || !ImapQuoted(password, quotedPassword)) return false;
    // Built and sent here, so no copy of the password outlives the send.
    const std::string tag = NextTag();
    std::string line = tag + " LOGIN " + quotedUser + " " + quotedPassword + "\r\n";
    detail::Wipe(quotedPassword);
    window_ = TransferWindow(channel_.ChannelTimeouts().ioMs);
    const bool sent = Send(line);
    detail::Wipe(line);
    // After a failed send there is no reply to wait for, as Send has closed the channel.
    const Status status = sent ? ReadToTagged(tag, [](const std::string&) {}) : Status::kLost;
    ok = status == Status::kOk;
    if (status == Status::kNo) fault = ConnectFault::AuthRefused;
  } else {
    ok = Authenticate(mechanism, user, password);
  }
  // A server may repeat the password in its reply, and replyLine outlives this call.
  detail::MaskSecret(replyLine, password);
  return ok;
}

// Queues the answers in the order the server will ask for them: two for LOGIN, one for the others.
// One is sent per "+" line, until the tagged reply decides. Without SASL-IR a refused XOAUTH2
// takes three turns: the answer, an empty line for the error challenge, then the tagged NO.
bool ImapSession::Authenticate(AuthMechanism mechanism, const std::string& user,
                               const std::string& secret) {
  std::vector<std::string> answers;
  std::string name;
  switch (mechanism) {
    case AuthMechanism::Login:
      name = "LOGIN";
      answers.push_back(detail::LoginResponse(user));
      answers.push_back(detail::LoginResponse(secret));
      break;
    case AuthMechanism::XOAuth2:
      name = "XOAUTH2";
      answers.push_back(detail::XOAuth2Response(user, secret));
      break;
    default:
      name = "PLAIN";
      answers.push_back(detail::PlainResponse(user, secret));
      break;
  }
  // With SASL-IR the first answer rides on the command line and saves a round trip. LOGIN is left
  // out and waits for its two prompts.
  const bool initial = mechanism != AuthMechanism::Login && capabilities_.find(" SASL-IR ") != std::string::npos;
  const std::string tag = NextTag();
  std::string line = tag + " AUTHENTICATE " + name;
  std::size_t next = 0;
  if (initial) line += " " + answers[next++];
  line += "\r\n";
  window_ = TransferWindow(channel_.ChannelTimeouts().ioMs);
  const bool sent = Send(line);
  detail::Wipe(line);
  bool ok = false;
  // At most one turn per answer and one to end a failure challenge.
  for (std::size_t turn = 0; sent && open_ && turn <= answers.size() + 1; ++turn) {
    Response response;
    if (!ReadResponse(response, false)) {
      Lose();
      break;
    }
    if (StartsWith(response.text, "* ")) {
      if (Untagged(response.text)) {
        Lose();
        break;
      }
      // Untagged responses do not use up a turn. At turn 0 the unsigned value wraps round, and the
      // loop's increment brings it back to 0.
      --turn;
      continue;
    }
    if (StartsWith(response.text, "+")) {
      // A challenge after the last answer is an error report (XOAUTH2).
      std::string answer = next < answers.size() ? answers[next++] : std::string();
      answer += "\r\n";
      const bool answered = Send(answer);
      detail::Wipe(answer);
      if (!answered) break;
      continue;
    }
    if (!StartsWith(response.text, tag + " ")) {
      Lose();
      break;
    }
    replyLine = response.text;
    ok = HasWordIgnoringCase(response.text.substr(tag.size() + 1, 3), "OK");
    replyCode = ok ? 1 : 0;
    break;
  }
  for (std::string& answer : answers) detail::Wipe(answer);
  // A lost connection is not reported as a refusal, so the user is not told that the password is
  // wrong when the line went down.
  if (!ok && open_) fault = ConnectFault::AuthRefused;
  // The reply may echo an answer as it was sent, so the encoded forms are masked too; Login masks
  // the plain one afterwards.
  const std::string forms[] = {detail::LoginResponse(secret), detail::PlainResponse(user, secret),
                               detail::XOAuth2Response(user, secret)};
  for (const std::string& form : forms) detail::MaskSecret(replyLine, form);
  return ok;
}

// Returns the UIDs ascending and without duplicates, an order FetchSizes depends on. The text id
// joins UIDVALIDITY and UID: 1700 and 42 give "1700.42", so it changes when the server renumbers
// the folder. Sizes are -1 until FetchSizes fills them in.
bool ImapSession::Search(bool unseen, std::vector<MailboxEntry>& entries) {
  entries.clear();
  if (!open_) return false;
  std::vector<std::uint32_t> uids;
  bool malformed = false;
  const Status status = Command(unseen ? "UID SEARCH UNSEEN" : "UID SEARCH ALL", [&](const std::string& text) {
    if (detail::ParseSearch(text, uids)) return;
    // A SEARCH line that cannot be read fails the whole search; otherwise a partial list would
    // pass for the full one. Other untagged responses are ignored.
    if (text.size() > 8 && HasWordIgnoringCase(text.substr(0, 9), "* SEARCH")) malformed = true;
  });
  if (status != Status::kOk || malformed) {
    if (status != Status::kLost) Lose();
    return false;
  }
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  entries.reserve(uids.size());
  const std::string prefix = std::to_string(uidValidity_) + ".";
  for (const std::uint32_t uid : uids) entries.push_back(MailboxEntry{uid, prefix + std::to_string(uid), -1});
  return true;
}

// Asks in batches, which keeps the command lines short. entries must be sorted by handle, as
// Search leaves them. A message the server says nothing about, such as one just expunged, keeps
// its -1.
bool ImapSession::FetchSizes(std::vector<MailboxEntry>& entries) {
  for (std::size_t start = 0; start < entries.size(); start += detail::kImapUidsPerCommand) {
    const std::size_t end = std::min(entries.size(), start + detail::kImapUidsPerCommand);
    std::vector<std::uint32_t> uids;
    for (std::size_t i = start; i < end; ++i) uids.push_back(entries[i].handle);
    const Status status =
        Command("UID FETCH " + detail::UidSet(uids) + " (UID RFC822.SIZE)", [&](const std::string& text) {
          std::uint32_t uid = 0;
          std::int64_t size = -1;
          // A FETCH about changed flags may arrive in between; it lacks the size and is passed
          // over.
          if (!detail::ParseFetch(text, uid, size) || uid == 0 || size < 0) return;
          // The search covers the current batch alone, so an answer about a UID that was not asked
          // for changes nothing.
          const auto it = std::lower_bound(entries.begin() + static_cast<std::ptrdiff_t>(start),
                                           entries.begin() + static_cast<std::ptrdiff_t>(end), uid,
                                           [](const MailboxEntry& e, std::uint32_t u) { return e.handle < u; });
          if (it != entries.begin() + static_cast<std::ptrdiff_t>(end) && it->handle == uid) it->size = size;
        });
    if (status != Status::kOk) {
      if (status != Status::kLost) Lose();
      return false;
    }
  }
  return true;
}

// On true the body waits in the stream: read it with ReadFetched, then call FinishFetch. On false
// with vanished_ set the message had no body to give and the session remains usable; the other
// failures have closed it or found it closed.
bool ImapSession::StartFetch(std::uint32_t uid, bool headerOnly) {
  vanished_ = false;
  inBody_ = false;
  literal_ = {};
  if (!open_) return false;
  fetchTag_ = NextTag();
  window_ = TransferWindow(channel_.ChannelTimeouts().ioMs);
  // PEEK keeps the server from setting \Seen as a side effect; MarkSeen does that on request.
  if (!Send(fetchTag_ + " UID FETCH " + std::to_string(uid) +
            (headerOnly ? " (BODY.PEEK[HEADER])\r\n" : " (BODY.PEEK[])\r\n")))
    return false;
  Response response;
  // Untagged responses of other kinds may come first: EXISTS, EXPUNGE,
  // FETCH with flags that another client changed.
  for (;;) {
    if (!ReadResponse(response, true)) {
      Lose();
      return false;
    }
    if (response.bodyFollows) {
      // Refused by the announced size, before any of it is read. The channel is closed because the
      // unread literal would stand in the way of every later reply.
      if (response.bodySize > static_cast<std::uint64_t>(detail::kMaxRetrievedBytes)) {
        Lose();
        return false;
      }
      inBody_ = true;
      bodyLeft_ = response.bodySize;
      return true;
    }
    const std::string& text = response.text;
    if (StartsWith(text, "* ")) {
      if (Untagged(text)) {
        Lose();
        return false;
      }
      continue;
    }
    if (StartsWith(text, fetchTag_ + " ")) {
      // The tagged reply without a body: the message went meanwhile.
      replyLine = text;
      replyCode = HasWordIgnoringCase(text.substr(fetchTag_.size() + 1, 3), "OK") ? 1 : 0;
      vanished_ = true;
      return false;
    }
    if (StartsWith(text, "+")) continue;
    Lose();
    return false;
  }
}

// Returns the bytes copied, 0 at the end of the body and -1 when the session is lost. It may give
// fewer than size without being at the end. size must be above zero, or the 0 returned would look
// like the end.
long long ImapSession::ReadFetched(char* buffer, std::size_t size) {
  if (!inBody_) return open_ ? 0 : -1;
  // A new piece is fetched only when the last one is used up, because NextPiece may overwrite the
  // buffer that literal_ points into.
  if (literal_.empty()) {
    // Tested before asking for a piece: with nothing left the reader would go on to the text after
    // the literal, which belongs to FinishFetch.
    if (bodyLeft_ == 0) {
      inBody_ = false;
      return 0;
    }
    ImapReader::Piece piece;
    bool got = false;
    // Running out of memory halfway leaves the place in the stream unknown, so it ends as a lost
    // session.
    try {
      got = NextPiece(piece) && piece.kind == ImapReader::Kind::kLiteral;
    } catch (const std::bad_alloc&) {
      got = false;
    }
    if (!got) {
      Lose();
      return -1;
    }
    literal_ = piece.bytes;
    bodyLeft_ -= std::min<std::uint64_t>(bodyLeft_, literal_.size());
  }
  const std::size_t n = std::min(size, literal_.size());
  std::memcpy(buffer, literal_.data(), n);
  literal_.remove_prefix(n);
  return static_cast<long long>(n);
}

// Brings the stream back in step after StartFetch, whether or not the caller read the body to its
// end. Until it returns true, the fetch is not confirmed by the server.
bool ImapSession::FinishFetch() {
  char sink[4096];
  // Whatever the splitter left of the body is read and dropped.
  try {
    // Runs once more even when all the bytes were read, since inBody_ falls only when ReadFetched
    // reports the end.
    while (inBody_) {
      const long long got = ReadFetched(sink, sizeof sink);
      if (got < 0) return false;
    }
    if (!open_) return false;
    // The rest of the FETCH response after the literal, then the tag.
    Response rest;
    // At least the closing parenthesis is still due, often with more items such as " UID 7)".
    if (!ReadResponse(rest, false)) {
      Lose();
      return false;
    }
    return ReadToTagged(fetchTag_, [](const std::string&) {}) == Status::kOk;
  } catch (const std::bad_alloc&) {
    Lose();
    return false;
  }
}

// Returns 1 when done, 0 when the server refused and -1 when the session is lost. With a folder to
// move to, it uses MOVE if the server has it, else COPY followed by the \Deleted flag. Flagged
// messages go away at Logout.
int ImapSession::Delete(std::uint32_t uid) {
  if (!open_) return -1;
  const std::string id = std::to_string(uid);
  Status status = Status::kOk;
  if (!moveTo_.empty()) {
    std::string quoted;
    ImapQuoted(moveTo_, quoted);
    if (capabilities_.find(" MOVE ") != std::string::npos) {
      status = Command("UID MOVE " + id + " " + quoted);
      // MOVE takes effect at once, so the UID is committed here; one that is only flagged waits in
      // deleted_ until the expunge.
      if (status == Status::kOk) committed_.push_back(uid);
      return status == Status::kOk ? 1 : status == Status::kNo ? 0 : -1;
    }
    status = Command("UID COPY " + id + " " + quoted);
    // A refused copy stops here, before the flag is set, so the message is not lost from both
    // folders.
    if (status != Status::kOk) return status == Status::kNo ? 0 : -1;
  }
  status = Command("UID STORE " + id + " +FLAGS.SILENT (\\Deleted)");
  if (status == Status::kOk) deleted_.push_back(uid);
  return status == Status::kOk ? 1 : status == Status::kNo ? 0 : -1;
}

int ImapSession::MarkSeen(std::uint32_t uid) {
  if (!open_) return -1;
  const Status status = Command("UID STORE " + std::to_string(uid) + " +FLAGS.SILENT (\\Seen)");
  return status == Status::kOk ? 1 : status == Status::kNo ? 0 : -1;
}

// Removes the flagged messages, says goodbye and closes. UIDs that were flagged reach committed_
// only here, so a session that breaks off earlier does not report them as deleted.
void ImapSession::Logout() {
  if (!open_) return;
  try {
    if (!deleted_.empty()) {
      // Sorted and without duplicates, so that UidSet can join the runs.
      std::sort(deleted_.begin(), deleted_.end());
      deleted_.erase(std::unique(deleted_.begin(), deleted_.end()), deleted_.end());
      // Without UIDPLUS, EXPUNGE also takes what other clients marked.
      bool done = true;
      if (capabilities_.find(" UIDPLUS ") != std::string::npos) {
        for (std::size_t start = 0; done && start < deleted_.size(); start += detail::kImapUidsPerCommand) {
          const std::vector<std::uint32_t> part(
              deleted_.begin() + static_cast<std::ptrdiff_t>(start),
              deleted_.begin() + static_cast<std::ptrdiff_t>(std::min(deleted_.size(), start + detail::kImapUidsPerCommand)));
          done = Command("UID EXPUNGE " + detail::UidSet(part)) == Status::kOk;
        }
      } else {
        done = Command("EXPUNGE") == Status::kOk;
      }
      // All batches must have succeeded; if one fails, none of the flagged UIDs is reported as
      // committed.
      if (done) committed_.insert(committed_.end(), deleted_.begin(), deleted_.end());
      deleted_.clear();
    }
    if (open_) {
      // The server answers LOGOUT with BYE, which Untagged stores as a reply with code 0. Putting
      // the old values back keeps the last reply that tells something about the session's work.
      const std::string keepLine = replyLine;
      const std::int32_t keepCode = replyCode;
      Command("LOGOUT");
      replyLine = keepLine;
      replyCode = keepCode;
    }
  } catch (const std::bad_alloc&) {
  }
  Lose();
}

}  // namespace tavrel::transport
