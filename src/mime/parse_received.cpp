// The host's view of a parsed message: a fresh engine per message, then
// header.msg read back and its SUBJECT and FROM taken from the fields that
// parse before any line that stops the header parse.
#include "mime/parse_received.h"

#include "platform/files.h"
#include "mime/byte_source.h"
#include "mime/header_block.h"
#include "mime/html_text.h"
#include "mime/mime_engine.h"
#include "mime/parse_limits.h"

namespace tavrel::mime {
namespace {

// Appends to text without clearing it. Only kept bytes count toward cap, and once it is reached
// the file is still read to its end, so a read error past the cap also gives false.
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

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// tail keeps the last four bytes written, NUL bytes left out as readers do.
void KeepTail(std::string& tail, std::string_view written) {
  // Walks back from the end until four bytes other than NUL are found, so a piece "ab\r\0\n"
  // yields "ab\r\n".
  std::string last;
  for (std::size_t i = written.size(); i-- > 0 && last.size() < 4;) {
    if (written[i] != '\0') last.insert(last.begin(), written[i]);
  }
  // Short pieces build on what was there: tail "xy\r\n" followed by "\r\n" becomes "\r\n\r\n", so
  // a line end divided between two reads is still recognised.
  tail += last;
  if (tail.size() > 4) tail.erase(0, tail.size() - 4);
}

}  // namespace

bool ReadReceivedMessage(const std::string& messagePath, const std::string& folder,
                         ReceivedMessageFiles& result) {
  platform::File message;
  if (messagePath.empty() || !message.Open(messagePath, platform::File::Mode::Read)) {
    result = ReceivedMessageFiles{};
    return false;
  }
  FileSource source(message);
  return ReadReceivedMessage(source, folder, result);
}

bool ReadReceivedMessage(ByteSource& message, const std::string& folder, ReceivedMessageFiles& result) {
  result = ReceivedMessageFiles{};
  MimeEngine engine;
  // The engine appends a separator to the path it is given, so it works on a copy of the caller's
  // folder.
  std::string path = folder;
  const bool parsed = engine.ParseMessageStream(message, path);
  const ParseOutcome& outcome = engine.parseOutcome;
  result.textFiles = outcome.textFiles;
  result.htmlFiles = outcome.htmlFiles;
  result.attachmentFolder = outcome.attachments.empty() ? std::string() : outcome.attachmentFolder;
  result.attachments = outcome.attachments;
  result.anomalies = outcome.anomalies;
  // On failure the lists and anomaly bits gathered so far stay in result, while header, subject
  // and from remain empty.
  if (!parsed) return false;
  // header.msg as written (it holds no NUL), capped as a read of it was.
  result.header = outcome.header.substr(0, limits::kMaxHeaderBlock);
  HeaderMap fields;
  ParseHeaderBlock(result.header, fields, true);
  if (const auto it = fields.find("SUBJECT"); it != fields.end()) result.subject = it->second;
  if (const auto it = fields.find("FROM"); it != fields.end()) result.from = it->second;
  return true;
}

bool MessageTextFile(const std::vector<std::string>& textFiles, const std::vector<std::string>& htmlFiles,
                     const std::string& folder, std::string& path) {
  // Cleared before anything can fail, so path is non-empty only together with a true return.
  path.clear();
  std::vector<std::string> texts;
  for (const std::string& file : textFiles) {
    platform::File in;
    if (!in.Open(file, platform::File::Mode::Read)) return false;
    // Texts of zero bytes drop out before the count: sizes 10, 0 and 20 leave two to join, while 0
    // and 20 leave one, returned in place without creating text.msg.
    if (in.Size() != 0) texts.push_back(file);
  }
  if (texts.size() == 1) {
    path = texts.front();
    return true;
  }
  if (texts.empty() && htmlFiles.empty()) return true;
  // The name is appended directly, so folder must already end with a separator.
  const std::string target = folder + "text.msg";
  platform::File out;
  if (!out.Open(target, platform::File::Mode::Write)) return false;
  // Reached with texts empty only when there is HTML, so front() below is valid.
  if (texts.empty()) {
    std::string html;
    if (!ReadWithoutNul(htmlFiles.front(), html, limits::kMaxRenderedHtml)) return false;
    if (!out.Write(RenderHtmlAsText(html))) return false;
  } else {
    std::string tail;  // the last bytes written (NUL bytes aside), for the separator
    for (const std::string& file : texts) {
      if (!tail.empty()) {
        // Adds only what is missing for an empty line: after "a" two CR LF, after "a\r\n" one,
        // after "a\r\n\r\n" none.
        const std::string_view separator = EndsWith(tail, "\r\n\r\n") ? ""
                                           : EndsWith(tail, "\r\n")     ? "\r\n"
                                                                         : "\r\n\r\n";
        if (!out.Write(separator.data(), separator.size())) return false;
        // The separator counts as written text, so a following file of nothing but NUL bytes does
        // not lead to a second one.
        KeepTail(tail, separator);
      }
      platform::File in;
      if (!in.Open(file, platform::File::Mode::Read)) return false;
      char block[4096];
      for (long long got; (got = in.Read(block, sizeof block)) != 0;) {
        if (got < 0) return false;
        const std::string_view piece(block, static_cast<std::size_t>(got));
        if (!out.Write(piece.data(), piece.size())) return false;
        KeepTail(tail, piece);
      }
    }
  }
  // A failed close counts as a failed write, so path is set only after it succeeds.
  if (!out.Close()) return false;
  path = target;
  return true;
}

}  // namespace tavrel::mime
