// RFC 2047 encoded words in header values, both directions.
#pragma once

#include <string>
#include <string_view>

#include "charset/charset.h"

namespace tavrel::charset {

// Decodes every encoded word of value into windows-1251 text. False when a
// malformed word (no "?" after the charset, no closing "?=") stopped it:
// result then holds the decoded part followed by the rest unchanged.
bool DecodeHeaderWords(std::string_view value, std::string& result);

// A windows-1251 text as one header token: itself when it is printable
// ASCII (see IsPlainHeaderText), else one "=?name?b?...?=" word holding the
// whole text, however long. Folded fields use HeaderFolder instead.
std::string EncodeHeaderWord(std::string_view text, CharsetCode code);

}  // namespace tavrel::charset
