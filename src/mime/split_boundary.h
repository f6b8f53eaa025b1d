// Multipart boundaries: finding the one a header block declares, and telling
// a boundary line from a body line. Bad input gives "no boundary".
#pragma once

#include <string>
#include <string_view>

namespace tavrel::mime::detail {

// The boundary of the block's Content-Type field when its value names a
// multipart type. False when there is none, or it is empty or over-long.
bool FindBoundaryIn(std::string_view block, std::string& boundary);
// The same, with the multipart subtype, lower-cased ("alternative").
bool FindMultipartIn(std::string_view block, std::string& boundary, std::string& subtype);

enum class BoundaryLine { kNone, kOpen, kClose };

// "--" and the boundary at the start of the line (letter case ignored), then
// nothing, white space, or "--" and white space. A line that merely contains
// the boundary, or a longer boundary that starts with it, is body text.
BoundaryLine MatchBoundaryLine(std::string_view line, std::string_view boundary);

}  // namespace tavrel::mime::detail
