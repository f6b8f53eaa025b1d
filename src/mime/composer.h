// Composition of one outgoing message into a file or into memory, with
// everything it takes from its surroundings (clock, numbers, computer name)
// replaceable, so that a message can be composed reproducibly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "charset/charset.h"
#include "mime/message_id.h"
#include "platform/sysinfo.h"

namespace tavrel::mime {

struct ComposeContext {
  std::function<platform::LocalTime()> now;  // empty: platform::Now
  IdNumberSource draw;                       // empty: DrawIdNumber
  std::string computerName;                  // empty: platform::ComputerName
};

// An image the HTML names as cid:<contentId>.
struct InlineImage {
  std::string path;
  std::string contentId;  // without angle brackets
};

// Values of OutgoingFields::priority.
inline constexpr int kPriorityNormal = 0;
inline constexpr int kPriorityHigh = 1;
inline constexpr int kPriorityLow = 2;

// What one outgoing message holds, windows-1251 texts. Address lines are
// lists (see address.h); the blind copies never reach the composer.
// The caller has checked the added fields, the reply id and the receipt
// address; the composer writes them as given.
struct OutgoingFields {
  std::string to, cc, replyTo, from;
  std::string subject;
  std::string text;
  std::string html;  // empty: no HTML body
  std::vector<std::string> attachments;
  // The name the recipient sees, by attachment; missing or empty: the
  // file's own name.
  std::vector<std::string> attachmentNames;
  // With an HTML body, a multipart/related of the HTML and these; without
  // one, inline parts beside the attachments.
  std::vector<InlineImage> inlineImages;
  std::vector<std::pair<std::string, std::string>> extraFields;  // name, value
  int priority = kPriorityNormal;  // any other value counts as normal
  std::string readReceiptTo;       // address line for Disposition-Notification-To
  std::string inReplyTo;           // "<id>": In-Reply-To and References
  charset::CharsetCode charset = 0;
  int transferEncoding = 0;
};

class ComposeOutput;

// One message laid out before anything is written: the header block and
// the text parts in memory, each attachment as its part header and the
// measured size of its file. Its exact composed size is known then, so the
// caller can choose where to write it. Writing the same layout to a file or
// to memory gives the same bytes.
class MessageComposer {
 public:
  // False, with nothing written, on missing addresses, an empty message, or
  // an attachment path that cannot name a file (no folder separator, a
  // pattern).
  bool Prepare(const OutgoingFields& message, const ComposeContext& context);
  // The number of bytes Write gives. An attachment that could not be opened
  // counts as empty: Write fails on it anyway.
  std::uint64_t ComposedSize() const { return size_; }
  // False when an attachment cannot be read or out refuses a block; what was
  // written stays.
  bool Write(ComposeOutput& out) const;
  // Write into a file, replacing its content.
  bool WriteFile(const std::string& filePath) const;
  // The Message-ID field's value ("<...>") of the prepared message.
  const std::string& MessageId() const { return messageId_; }

 private:
  // The text before one attachment's body, or after the last.
  struct Segment {
    std::string bytes;
    std::string attachment;  // empty: no body follows
  };
  void Add(std::string_view bytes);
  void AddAttachment(std::string header, const std::string& path);
  bool AddAlternatives(const std::string& boundary, const OutgoingFields& m);
  bool AddRelated(const std::string& boundary, const OutgoingFields& m);
  bool AddFilePart(const std::string& path, std::string_view shownName,
                   std::string_view contentId, const OutgoingFields& m);
  bool AddMultipartBody(const std::string& boundary, const OutgoingFields& m);

  std::vector<Segment> segments_;
  std::uint64_t size_ = 0;
  std::string messageId_;
};

// Prepare and WriteFile in one; the file is not touched when Prepare fails.
// See MimeEngine::ComposeMessage.
bool ComposeMessage(const std::string& filePath, const OutgoingFields& message,
                    const ComposeContext& context);
bool ComposeMessage(const std::string& filePath, const std::string& to, const std::string& from,
                    const std::string& subject, const std::vector<std::string>& attachments,
                    const std::string& text, charset::CharsetCode charset, int transferEncoding,
                    const ComposeContext& context);

}  // namespace tavrel::mime
