// The multipart splitter: hands each leaf part, depth first, from a line
// source to a part sink as it goes, so a part is extracted while it is read.
// Lenient: a missing closing delimiter ends the part at the next outer
// boundary or at the end of the file; a multipart whose boundary never
// starts a line, or nested too deep, is kept as one leaf; a part header ends
// at its first line that is no header line. Each leaf's place in the message
// goes to the outcome. Fails when the sink fails or a file cannot be
// created, written or read.
#pragma once

#include <string>

#include "mime/mime_engine.h"
#include "mime/split_line_source.h"

namespace tavrel::mime::detail {

// Where the leaf parts go, one at a time, numbered from 1 in message order.
// A leaf's stream is what the part's own file would hold: start (its header
// block and the empty line after it), then its body bytes. False stops the
// split; End is still called for a part begun.
class PartSink {
 public:
  virtual ~PartSink() = default;
  virtual bool Begin(unsigned number, const PartPlace& place, std::string_view start) = 0;
  virtual bool Write(std::string_view bytes) = 0;
  // endedByBoundary: a boundary line ended the part, so its last CR LF is the boundary's.
  virtual bool End(bool endedByBoundary) = 0;
};

// Splits the rest of source, after firstLine when given (the line that
// ended a header without an empty line). With an empty boundary the rest is
// one leaf whose header is header; otherwise it is a multipart body, and
// header heads the single leaf it becomes if its boundary never starts a line.
// folder holds a long provisional preamble for as long as it is provisional.
bool SplitBody(MimeEngine& engine, LineSource& source, PartSink& sink, const std::string& folder,
               const std::string& header, const std::string& boundary,
               const LinePiece* firstLine = nullptr);

// A line that belongs to a header block: a field ("name:", the name of
// printable ASCII other than ":", blanks allowed before the colon) or a
// continuation (space or TAB first).
bool IsHeaderLine(std::string_view line);

// A line that readers skip before the first field of a message: an mbox
// "From " line (as the first line only) or a line of nothing but blanks.
bool IsLeadingJunkLine(std::string_view line, bool firstLine);

}  // namespace tavrel::mime::detail
