// The IMAP side of the receiving connection (RFC 3501 with UIDPLUS and
// MOVE where offered), on the same channel as SMTP and POP3: TLS first
// (implicit or after STARTTLS), the login, the folder's hierarchy
// separator from LIST, SELECT; then the folder's messages by UID, each one
// fetched with BODY.PEEK[] and handed out as it arrives, so receiving never
// changes a flag and never holds a message in memory. Every wait is bounded
// by the transfer window of the channel's time-out; untagged responses are
// taken at any point, and BYE, garbage or a lost stream end the session.
// The tagged reply of the last command is in replyLine and replyCode (1 OK,
// 0 NO or BAD).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "transport/channel.h"
#include "transport/imap_reader.h"
#include "transport/mail_connection.h"
#include "transport/server_string.h"
#include "transport/transfer_window.h"

namespace tavrel::transport {

class ImapSession {
 public:
  explicit ImapSession(Channel& channel) : channel_(channel) {}

  // Over a connected channel. False with fault set where it is known; the
  // channel is then to be closed by the caller.
  bool Open(const ServerTarget& target, const std::string& user, const std::string& password);
  bool IsOpen() const { return open_; }

  // The folder as SELECTed: its name on the server and its UIDVALIDITY.
  const std::string& FolderName() const { return folder_; }
  std::uint32_t UidValidity() const { return uidValidity_; }

  // UID SEARCH ALL (or UNSEEN): one entry per message, by ascending UID,
  // each with its id "UIDVALIDITY.UID". False when lost.
  bool Search(bool unseen, std::vector<MailboxEntry>& entries);
  // RFC822.SIZE of each entry; an entry the server no longer has keeps -1.
  bool FetchSizes(std::vector<MailboxEntry>& entries);

  // UID FETCH of the message (BODY.PEEK[], or BODY.PEEK[HEADER]); false when
  // lost, and also, with the session still in step, when the server has no
  // such message any more (Vanished() then says so).
  bool StartFetch(std::uint32_t uid, bool headerOnly);
  bool Vanished() const { return vanished_; }
  bool Garbled() const { return garbled_; }
  // The next bytes of the message: how many, 0 at its end, -1 when lost.
  long long ReadFetched(char* buffer, std::size_t size);
  // Reads what is left of the reply, up to its tagged OK; false when lost.
  bool FinishFetch();

  // \Deleted on the message (Delete), or MOVE to moveTo, else COPY and
  // \Deleted. 1 done, 0 refused (in step), -1 lost.
  int Delete(std::uint32_t uid);
  int MarkSeen(std::uint32_t uid);
  // Expunges what Delete marked (UID EXPUNGE with UIDPLUS, else EXPUNGE),
  // then LOGOUT. The expunged and moved UIDs are in Committed() afterwards.
  void Logout();
  const std::vector<std::uint32_t>& Committed() const { return committed_; }
  // Forgets the session, as after the channel was closed.
  void Drop();

  std::int32_t replyCode = 0;
  std::string replyLine;
  ConnectFault fault = ConnectFault::None;

 private:
  enum class Status { kOk, kNo, kLost };
  struct Response {
    std::string text;          // small literals put back in as quoted strings
    bool bodyFollows = false;  // stopped in front of a FETCH body literal
    std::uint64_t bodySize = 0;
  };

  std::string NextTag();
  bool Send(const std::string& line);
  // One whole response, or up to a body literal when stopAtBody.
  bool ReadResponse(Response& response, bool stopAtBody);
  bool NextPiece(ImapReader::Piece& piece);
  // Sends the command and reads to its tagged reply; each untagged response
  // goes to untagged.
  template <typename Untagged>
  Status Command(const std::string& command, Untagged untagged);
  Status Command(const std::string& command);
  // Reads to the tagged reply of tag.
  template <typename Untagged>
  Status ReadToTagged(const std::string& tag, Untagged untagged);
  // Whether an untagged response ends the session (BYE).
  bool Untagged(const std::string& text);
  bool StartTls(const ServerTarget& target);
  bool Login(const ServerTarget& target, const std::string& user, const std::string& password);
  bool Authenticate(AuthMechanism mechanism, const std::string& user, const std::string& secret);
  // The script's folder ("A/B", windows-1251) as the server names it.
  std::string ServerName(const std::string& folder) const;
  bool FolderExists(const std::string& name);
  void Lose();

  Channel& channel_;
  ImapReader reader_;
  std::string buffer_;
  std::size_t offset_ = 0;
  TransferWindow window_{0};
  std::uint32_t tagNumber_ = 0;
  bool open_ = false;
  bool garbled_ = false;  // a reply that answered no command
  std::string capabilities_;  // upper case, " " around each
  char separator_ = 0;        // 0: the server has no hierarchy
  std::string folder_;
  std::string moveTo_;
  std::uint32_t uidValidity_ = 0;

  // The fetch in progress.
  std::string fetchTag_;
  bool inBody_ = false;
  bool vanished_ = false;
  std::uint64_t bodyLeft_ = 0;
  std::string_view literal_;  // received literal bytes not yet handed out

  std::vector<std::uint32_t> deleted_;
  std::vector<std::uint32_t> committed_;
};

// Helpers of the session, pure, for tests and the fuzzer.
namespace detail {
// "1:3,5,9:10" for ascending UIDs.
std::string UidSet(const std::vector<std::uint32_t>& uids);
// A quoted string, or false when text holds CR, LF or NUL.
bool ImapQuoted(std::string_view text, std::string& quoted);
// The numbers of "* SEARCH 1 2 3" appended to uids; false when malformed.
bool ParseSearch(std::string_view text, std::vector<std::uint32_t>& uids);
// From "* N FETCH (...)": UID and RFC822.SIZE where present (else 0 / -1).
bool ParseFetch(std::string_view text, std::uint32_t& uid, std::int64_t& size);
}  // namespace detail

}  // namespace tavrel::transport
