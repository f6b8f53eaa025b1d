// The ids of the messages already handed to the script, kept in a file per
// the script's choice (seen=PATH), one section per server, user and folder,
// so one file can serve several mailboxes. The text format:
//
//   tavrel-seen-list 1
//   mailbox SERVER USER FOLDER VALIDITY
//   ID
//   ID
//   mailbox ...
//
// Every field is one word: bytes outside 0x21-0x7E and "%" are written %XX,
// and an empty field is "-" (a real "-" is %2D). FOLDER is the folder's name
// as the server spells it ("-" for POP3), VALIDITY the folder's UIDVALIDITY
// ("-" for POP3). A file whose first line is not the version line, or that
// breaks the format anywhere, is foreign: it is refused and never written.
// The file is replaced whole: a new file beside it, written, flushed to the
// disk and renamed over the old one, so a crash leaves the old list or the
// new one.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::host {

struct MailboxKey {
  // "imap://host" or "pop3://host": the port is left out, so implicit TLS
  // and STARTTLS to one server share the list.
  std::string server;
  std::string user;
  std::string folder;  // the server's spelling; empty for POP3
  bool operator==(const MailboxKey& other) const {
    return server == other.server && user == other.user && folder == other.folder;
  }
};

class SeenList {
 public:
  enum class Load { kOk, kUnreadable, kForeign };

  // A missing file is an empty list; so is an empty one, as made by a
  // script that reserves the name first.
  Load LoadFile(const std::string& path);
  // False when the file cannot be written whole; the old one then stays.
  bool SaveFile(const std::string& path) const;

  // Pure halves of the two above, for tests and the fuzzers.
  bool Parse(std::string_view text);
  std::string Text() const;

  // Makes the mailbox's section current, made anew when there is none. A
  // validity other than the one kept voids the section's ids.
  void Select(const MailboxKey& key, const std::string& validity);
  bool Contains(const std::string& id) const;
  void Add(const std::string& id);
  void Remove(const std::string& id);
  // Drops the current section's ids that are not in onServer (sorted).
  void KeepOnly(const std::vector<std::string>& onServer);
  std::size_t Count() const;

 private:
  struct Section {
    MailboxKey key;
    std::string validity;
    std::set<std::string> ids;
  };
  std::vector<Section> sections_;
  std::size_t current_ = 0;  // sections_.size(): none selected
};

}  // namespace tavrel::host
