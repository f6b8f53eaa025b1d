// The engine made for one send or one received message: the message's header
// map, the charset converter and the chunk counter, with the composing and
// parsing entries. Operations report failure by a false result, never throw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "charset/charset.h"
#include "mime/header_block.h"

namespace tavrel::mime {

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
  // text nor attachment, or on any file failure (a partial file may remain;
  // part files are always deleted).
  bool ComposeMessage(const std::string& filePath, const std::string& to, const std::string& from,
                      const std::string& subject, const std::vector<std::string>& attachments,
                      const std::string& text, charset::CharsetCode charset,
                      int transferEncoding);

  // ---- Parsing entries (received messages) go here. ----

  // ---- End of parsing entries. ----

  // Top-level header fields of the message being parsed, names as written.
  HeaderMap headerMap;
  charset::CharsetConverter converter;
  // Incremented before each chunk file is named, so the first chunk is 1.
  std::uint32_t chunkCounter = 0;
};

}  // namespace tavrel::mime
