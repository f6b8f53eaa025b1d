// The parse entry of the engine: header.msg, the chunk files, then the
// extraction of the parts. False only when a file cannot be opened, created
// or written; a malformed message is parsed as far as it goes.
#include <string>

#include "platform/files.h"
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
// first line of the body. NUL bytes are dropped, a last line without CR LF
// completed, and lines beyond the cap left out.
std::string ReadHeaderBlock(detail::LineSource& source, std::uint32_t& anomalies, BodyStart& bodyStart) {
  std::string block;
  detail::LinePiece piece;
  bool ended = false;
  while (source.Next(piece)) {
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

std::string MimeEngine::NextChunkName(const std::string& folder) {
  ++chunkCounter;
  return folder + "chunk" + std::to_string(chunkCounter) + "l.msg";
}

bool MimeEngine::SplitMultipart(platform::File& file, const std::string& boundary,
                                const std::string& folder) {
  if (boundary.empty()) return false;
  detail::LineSource source(file);
  return detail::SplitBody(*this, source, folder, std::string(), boundary);
}

namespace detail {

bool SplitMessageFile(MimeEngine& engine, const std::string& messagePath, std::string& folder) {
  ParseOutcome& outcome = engine.parseOutcome;
  if (messagePath.empty() || folder.empty()) return false;
  EnsureSeparator(folder);
  platform::File message;
  if (!message.Open(messagePath, platform::File::Mode::Read)) return false;
  platform::File header;
  if (!header.Open(folder + "header.msg", platform::File::Mode::Write)) {
    outcome.fileFailure = true;
    return false;
  }
  LineSource source(message);
  BodyStart bodyStart;
  std::string block = ReadHeaderBlock(source, outcome.anomalies, bodyStart);
  UnfoldHeader(block, true);
  DecodeHeaderBlock(block, engine.headerMap, outcome.anomalies);
  const bool headerWritten = header.Write(block) && header.Flush();
  header.Close();
  std::string boundary;
  FindBoundaryIn(block, boundary);
  LinePiece first;
  first.text = bodyStart.text;
  first.lineStart = true;
  first.lineEnd = bodyStart.lineEnd;
  if (!headerWritten ||
      !SplitBody(engine, source, folder, block, boundary, bodyStart.present ? &first : nullptr)) {
    outcome.fileFailure = true;
    return false;
  }
  return true;
}

}  // namespace detail

bool MimeEngine::ParseMessageFile(const std::string& messagePath, std::string& folder) {
  if (!detail::SplitMessageFile(*this, messagePath, folder)) return false;
  // A message with nothing to extract (a multipart of no parts) is still a
  // message; only file failures count.
  ExtractParts(folder);
  return !parseOutcome.fileFailure;
}

}  // namespace tavrel::mime
