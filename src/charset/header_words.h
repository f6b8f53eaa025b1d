// RFC 2047 encoded words in header values, both directions.
#pragma once

#include <string>
#include <string_view>

#include "charset/charset.h"
#include "charset/foreign.h"

namespace tavrel::charset {

// Decodes every encoded word of value into windows-1251 text. False when a
// malformed word (no "?" after the charset, no closing "?=") stopped it:
// result then holds the decoded part followed by the rest unchanged. Every
// CR, LF and NUL of the result, decoded or raw, is a space.
// Raw 8-bit text is read as UTF-8 when the value passes LooksLikeUtf8, else
// as windows-1251. Words in a charset without a table of our own go to
// foreign when given (else they read as windows-1251).
bool DecodeHeaderWords(std::string_view value, std::string& result,
                       const ForeignCharsets* foreign = nullptr);

// The bytes of one text in a named charset as windows-1251, read as an
// encoded word's text is (the name may carry an RFC 2231 "*language").
std::string DecodeCharsetText(std::string_view bytes, std::string_view charsetName,
                              const ForeignCharsets* foreign);

// A windows-1251 text as one header token: itself when it is printable
// ASCII (see IsPlainHeaderText), else one "=?name?b?...?=" word holding the
// whole text, however long. Folded fields use HeaderFolder instead.
std::string EncodeHeaderWord(std::string_view text, CharsetCode code);

}  // namespace tavrel::charset
