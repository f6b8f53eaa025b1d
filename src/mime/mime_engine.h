// The engine made for one send or one received message: the message's header
// map, the charset converter and the chunk counter, with the composing and
// parsing entries. Operations report failure by a false result, never throw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "charset/charset.h"
#include "mime/header_block.h"
#include "mime/parse_outcome.h"

namespace tavrel::mime {

struct OutgoingFields;
class ByteSource;

class MimeEngine {
 public:
  MimeEngine() = default;
  virtual ~MimeEngine();
  MimeEngine(const MimeEngine&) = delete;
  MimeEngine& operator=(const MimeEngine&) = delete;

  // Writes one outgoing message into filePath, replacing its content: the
  // header block, then a single text part or multipart/mixed with the text
  // (when not empty) and one base64 part per attachment, in list order. Texts
  // are windows-1251. False when to or from is empty, when there is neither
  // text nor attachment, or on any file failure (a partial file may remain).
  bool ComposeMessage(const std::string& filePath, const std::string& to, const std::string& from,
                      const std::string& subject, const std::vector<std::string>& attachments,
                      const std::string& text, charset::CharsetCode charset,
                      int transferEncoding);
  // The same with copies, a reply address and an HTML body (composer.h).
  bool ComposeMessage(const std::string& filePath, const OutgoingFields& message);

  // ---- Parsing entries (received messages) go here. ----
  // Splits the message file into folder (header.msg, then Text, Html and
  // Attachment), extracting each part as it is split. A separator is appended to folder when
  // missing. False only when a file cannot be opened, created or written;
  // malformed content is parsed as far as it goes and noted in parseOutcome.
  bool ParseMessageFile(const std::string& messagePath, std::string& folder);
  // The same over a message read from source to its end as it comes (the
  // split may stop reading after the last closing delimiter). A failed read
  // fails the parse like a file failure; the caller knows its source.
  bool ParseMessageStream(ByteSource& source, std::string& folder);
  // The boundary of the block's multipart Content-Type.
  static bool FindBoundary(const std::string& block, std::string& boundary);
  // Transfer-decodes source from its position to its end into destination.
  bool DecodeBody(platform::File& source, const std::string& destination, const HeaderMap& part);
  // Converts source from the part's charset into windows-1251.
  bool ConvertTextPart(platform::File& source, const std::string& destination, const HeaderMap& part);
  // The attachment's file name, safe for the file system; empty when none.
  std::string AttachmentName(const HeaderMap& part) const;

  ParseOutcome parseOutcome;

  // ---- End of parsing entries. ----

  // Incremented before each leaf part is extracted, so the first is 1; the
  // generic attachment names carry it.
  std::uint32_t chunkCounter = 0;
};

}  // namespace tavrel::mime
