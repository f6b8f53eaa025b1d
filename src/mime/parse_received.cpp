// The host's view of a parsed message: a fresh engine per message, then
// header.msg read back and its SUBJECT and FROM taken from the fields that
// parse before any line that stops the header parse.
#include "mime/parse_received.h"

#include "platform/files.h"
#include "mime/header_block.h"
#include "mime/mime_engine.h"
#include "mime/parse_limits.h"

namespace tavrel::mime {
namespace {

bool ReadHeaderFile(const std::string& path, std::string& text) {
  platform::File file;
  if (!file.Open(path, platform::File::Mode::Read)) return false;
  char block[4096];
  for (;;) {
    const long long got = file.Read(block, sizeof block);
    if (got < 0) return false;
    if (got == 0) return true;
    for (long long i = 0; i < got; ++i) {
      if (block[i] != '\0' && text.size() < limits::kMaxHeaderBlock) text += block[i];
    }
  }
}

}  // namespace

bool ReadReceivedMessage(const std::string& messagePath, const std::string& folder,
                         ReceivedMessageFiles& result) {
  result = ReceivedMessageFiles{};
  MimeEngine engine;
  std::string path = folder;
  const bool parsed = engine.ParseMessageFile(messagePath, path);
  const ParseOutcome& outcome = engine.parseOutcome;
  result.textFiles = outcome.textFiles;
  result.htmlFiles = outcome.htmlFiles;
  result.attachmentFolder = outcome.attachments.empty() ? std::string() : outcome.attachmentFolder;
  result.attachments = outcome.attachments;
  result.anomalies = outcome.anomalies;
  if (!parsed) return false;
  if (!ReadHeaderFile(path + "header.msg", result.header)) return false;
  HeaderMap fields;
  ParseHeaderBlock(result.header, fields, true);
  if (const auto it = fields.find("SUBJECT"); it != fields.end()) result.subject = it->second;
  if (const auto it = fields.find("FROM"); it != fields.end()) result.from = it->second;
  return true;
}

}  // namespace tavrel::mime
