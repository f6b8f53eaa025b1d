// The multipart splitter: one chunk file per leaf part, depth first, from a
// line source. Lenient: a missing closing delimiter ends the part at the
// next outer boundary or at the end of the file; a multipart whose boundary
// never starts a line, or nested too deep, is kept as one leaf; a part
// header ends at its first line that is no header line. Each chunk's place
// in the message goes to the outcome. Fails only when a chunk file cannot be
// created or written.
#pragma once

#include <string>

#include "mime/mime_engine.h"
#include "mime/split_line_source.h"

namespace tavrel::mime::detail {

// Splits the rest of source, after firstLine when given (the line that
// ended a header without an empty line). With an empty boundary the rest is
// one leaf whose header is header; otherwise it is a multipart body, and
// header heads the single leaf it becomes if its boundary never starts a line.
bool SplitBody(MimeEngine& engine, LineSource& source, const std::string& folder,
               const std::string& header, const std::string& boundary,
               const LinePiece* firstLine = nullptr);

// A line that belongs to a header block: a field ("name:", the name of
// printable ASCII other than ":") or a continuation (space or TAB first).
bool IsHeaderLine(std::string_view line);

// header.msg and the chunk files of a message, without extraction; a
// separator is appended to folder when missing. False on file failures.
bool SplitMessageFile(MimeEngine& engine, const std::string& messagePath, std::string& folder);

}  // namespace tavrel::mime::detail
