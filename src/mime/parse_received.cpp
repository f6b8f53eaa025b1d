// The host's view of a parsed message: a fresh engine per message, then
// header.msg read back and its SUBJECT and FROM taken from the fields that
// parse before any line that stops the header parse.
#include "mime/parse_received.h"

#include "platform/files.h"
#include "mime/header_block.h"
#include "mime/html_text.h"
#include "mime/mime_engine.h"
#include "mime/parse_limits.h"

namespace tavrel::mime {
namespace {

bool ReadWithoutNul(const std::string& path, std::string& text, std::size_t cap) {
  platform::File file;
  if (!file.Open(path, platform::File::Mode::Read)) return false;
  char block[4096];
  for (;;) {
    const long long got = file.Read(block, sizeof block);
    if (got < 0) return false;
    if (got == 0) return true;
    for (long long i = 0; i < got; ++i) {
      if (block[i] != '\0' && text.size() < cap) text += block[i];
    }
  }
}

bool ReadHeaderFile(const std::string& path, std::string& text) {
  return ReadWithoutNul(path, text, limits::kMaxHeaderBlock);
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

void AppendBodyText(std::string& text, std::string_view part) {
  if (part.empty()) return;
  // Only what is missing for one empty line is added; nothing is taken away.
  auto endsWith = [&](std::string_view tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (endsWith("\r\n\r\n") || text.empty()) {
  } else if (endsWith("\r\n")) {
    text += "\r\n";
  } else {
    text += "\r\n\r\n";
  }
  text.append(part);
}

bool ReadMessageText(const std::vector<std::string>& textFiles, const std::vector<std::string>& htmlFiles,
                     std::string& text, std::string& html) {
  text.clear();
  html.clear();
  for (const std::string& path : textFiles) {
    std::string part;
    if (!ReadWithoutNul(path, part, std::string::npos)) return false;
    AppendBodyText(text, part);
  }
  if (!htmlFiles.empty() && !ReadWithoutNul(htmlFiles.front(), html, std::string::npos)) return false;
  if (text.empty() && !html.empty()) text = RenderHtmlAsText(html);
  return true;
}

}  // namespace tavrel::mime
