// RFC 2047 encoded words in header values, both directions.
#pragma once

#include <string>
#include <string_view>

#include "charset/charset.h"

namespace tavrel::charset {

// Decodes every encoded word of value into windows-1251 text. False when a
// malformed word (no "?" after the charset, no closing "?=") stopped it:
// result then holds the decoded part followed by the rest unchanged. Every
// CR, LF and NUL of the result, decoded or raw, is a space.
bool DecodeHeaderWords(std::string_view value, std::string& result);

// A windows-1251 header text as it goes into a header: itself, or one
// "=?name?b?...?=" word holding the whole text (never split or folded).
std::string EncodeHeaderWord(std::string_view text, CharsetCode code);

}  // namespace tavrel::charset
