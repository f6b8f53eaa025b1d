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
// nothing, white space, or "--" and white space. With junkAfter, anything
// after that white space, or after a character no boundary holds, is taken
// too ("--b junk", "--b;"): RFC 2046 asks only that the boundary start the
// line, and mime4j and mail readers take such lines. A line that merely
// contains the boundary, or a longer boundary that starts with it
// ("--b_alt", "--b--x"), is body text.
BoundaryLine MatchBoundaryLine(std::string_view line, std::string_view boundary, bool junkAfter = false);

}  // namespace tavrel::mime::detail
