// One-shot encoders and decoders of base64, quoted-printable, UTF-7 and
// UTF-8 over whole strings. None fails: malformed input is decoded as far as
// it goes (see each function). Streaming forms are in decoders.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "charset/detail/limits.h"

namespace tavrel::charset {

// RFC 2045 base64, "=" padded, one line without breaks.
std::string EncodeBase64(std::string_view bytes);
// Base64 in lines of 76 characters plus CR LF, one line per 57-byte piece;
// feeding whole 57-byte pieces one call at a time gives the same text.
std::string EncodeBase64Lines(std::string_view bytes);
// The bytes of one such line: 57 make its 76 characters. Whoever predicts
// the size of encoded output counts in these.
inline constexpr std::size_t kBase64LineBytes = detail::kBase64PieceBytes;
// Skips characters outside the alphabet; the first "=" ends the data.
std::string DecodeBase64(std::string_view text);

// Encoded lines of at most 76 characters, soft breaks between characters;
// CR LF pairs kept, lone CR/LF escaped, no blank before a line end.
// endWithSoftBreak: the text ends in "=", so the line end that follows it on
// the wire adds nothing to the decoded bytes.
std::string EncodeQuotedPrintable(std::string_view bytes, bool endWithSoftBreak = false);
// "=" CR LF joins lines (white space allowed before the CR); an "=" starting
// no valid escape is kept.
std::string DecodeQuotedPrintable(std::string_view text);

// UCS-2 units; a zero unit ends the input.
std::string EncodeUtf8(std::u16string_view units);
std::string EncodeUtf7(std::u16string_view units);
// Bad or truncated sequences give U+FFFD per bad byte; U+10000 and above
// gives one U+FFFD (UCS-2 has no room for it).
std::u16string DecodeUtf8(std::string_view text);
// False when the text ends inside a base64 run; units decoded so far stay.
bool DecodeUtf7(std::string_view text, std::u16string& units);

}  // namespace tavrel::charset
