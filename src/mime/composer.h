// Composition of one outgoing message into a file or into memory, with
// everything it takes from its surroundings (clock, numbers, computer name)
// replaceable, so that a message can be composed reproducibly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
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

// What one outgoing message holds, windows-1251 texts. Address lines are
// lists (see address.h); the blind copies never reach the composer.
struct OutgoingFields {
  std::string to, cc, replyTo, from;
  std::string subject;
  std::string text;
  std::string html;  // empty: no HTML body
  std::vector<std::string> attachments;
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

 private:
  // The text before one attachment's body, or after the last.
  struct Segment {
    std::string bytes;
    std::string attachment;  // empty: no body follows
  };
  void Add(std::string_view bytes);
  void AddAttachment(std::string header, const std::string& path);
  void AddAlternatives(const std::string& boundary, const OutgoingFields& m);
  bool AddMultipartBody(const std::string& boundary, const OutgoingFields& m);

  std::vector<Segment> segments_;
  std::uint64_t size_ = 0;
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
