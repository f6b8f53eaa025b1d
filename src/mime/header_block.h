// Header fields of a header block, by name. Lines are cut at CR LF; text after
// the last CR LF is ignored. A line starting with a space or TAB continues the
// field before it. The name is the text before the first ":", without the
// blanks the obsolete syntax allows before the colon; the
// value is the text after it, trimmed of white space at both ends. A repeated
// name keeps one entry whose values are joined with ";" in order. On a line
// without a colon that continues nothing, parsing stops and returns false; the
// fields stored before it stay in the map.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace tavrel::mime {

using HeaderMap = std::unordered_map<std::string, std::string>;

// upperNames: store names upper-cased (windows-1251 letters included), as the
// part readers look them up ("CONTENT-TYPE", "SUBJECT").
bool ParseHeaderBlock(std::string_view text, HeaderMap& map, bool upperNames);

}  // namespace tavrel::mime
