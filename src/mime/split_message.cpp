// The parse entries of the engine, a file or any byte source: header.msg,
// then the parts, each extracted as it is split. False only when a file
// cannot be opened, created or written, or the source fails; a malformed
// message is parsed as far as it goes.
#include <string>

#include "platform/files.h"
#include "mime/byte_source.h"
#include "mime/extract_parts.h"
#include "mime/mime_engine.h"
#include "mime/parse_limits.h"
#include "mime/parse_path.h"
#include "mime/split_boundary.h"
#include "mime/split_header.h"
#include "mime/split_line_source.h"
#include "mime/split_parts.h"

namespace tavrel::mime {
namespace {

struct BodyStart {
  std::string text;
  bool present = false;
  bool lineEnd = false;
};

// Header lines up to the first empty line, or up to the first line that is
// neither a field nor a continuation, which is kept in bodyStart as the
// first line of the body. An mbox "From " line and lines of blanks before
// the first field are skipped. NUL bytes are dropped, a last line without
// CR LF completed, and lines beyond the cap left out.
std::string ReadHeaderBlock(detail::LineSource& source, std::uint32_t& anomalies, BodyStart& bodyStart) {
  std::string block;
  detail::LinePiece piece;
  bool ended = false;
  bool leading = true;
  bool firstLine = true;
  while (source.Next(piece)) {
    if (leading && piece.lineStart && piece.lineEnd && detail::IsLeadingJunkLine(piece.text, firstLine)) {
      firstLine = false;
      continue;
    }
    leading = false;
    if (detail::IsEmptyLine(piece)) {
      ended = true;
      break;
    }
    if (piece.lineStart && !detail::IsHeaderLine(piece.text)) {
      bodyStart.text.assign(piece.text);
      bodyStart.present = true;
      bodyStart.lineEnd = piece.lineEnd;
      break;
    }
    if (block.size() + piece.text.size() > limits::kMaxHeaderBlock) {
      anomalies |= kAnomalyHeaderTooLong;
      continue;
    }
    for (char c : piece.text) {
      if (c == '\0') {
        anomalies |= kAnomalyNulByte;
      } else {
        block += c;
      }
    }
  }
  if (!ended) anomalies |= kAnomalyHeaderWithoutEnd;
  if (!block.empty() && (block.size() < 2 || block.compare(block.size() - 2, 2, "\r\n") != 0)) {
    block += "\r\n";
  }
  return block;
}

}  // namespace

bool MimeEngine::FindBoundary(const std::string& block, std::string& boundary) {
  return detail::FindBoundaryIn(block, boundary);
}

bool MimeEngine::ParseMessageFile(const std::string& messagePath, std::string& folder) {
  if (messagePath.empty() || folder.empty()) return false;
  detail::EnsureSeparator(folder);
  platform::File message;
  if (!message.Open(messagePath, platform::File::Mode::Read)) return false;
  FileSource source(message);
  return ParseMessageStream(source, folder);
}

bool MimeEngine::ParseMessageStream(ByteSource& message, std::string& folder) {
  using namespace detail;
  ParseOutcome& outcome = parseOutcome;
  if (folder.empty()) return false;
  EnsureSeparator(folder);
  platform::File header;
  if (!header.Open(folder + "header.msg", platform::File::Mode::Replace)) {
    outcome.fileFailure = true;
    return false;
  }
  LineSource source(message);
  BodyStart bodyStart;
  std::string block = ReadHeaderBlock(source, outcome.anomalies, bodyStart);
  UnfoldHeader(block, true);
  DecodeHeaderBlock(block, outcome.anomalies);
  const bool headerWritten = header.Write(block) && header.Flush();
  header.Close();
  std::string boundary;
  FindBoundaryIn(block, boundary);
  LinePiece first;
  first.text = bodyStart.text;
  first.lineStart = true;
  first.lineEnd = bodyStart.lineEnd;
  if (!headerWritten) {
    outcome.fileFailure = true;
    return false;
  }
  outcome.header = block;
  // A message with nothing to extract (a multipart of no parts) is still a
  // message; only file failures count.
  const std::unique_ptr<PartSink> extractor = MakePartExtractor(*this, folder);
  if (!SplitBody(*this, source, *extractor, folder, block, boundary, bodyStart.present ? &first : nullptr)) {
    outcome.fileFailure = true;
    return false;
  }
  return true;
}

}  // namespace tavrel::mime
