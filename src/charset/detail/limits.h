// Every limit of the charset subsystem, with what it protects against.
#pragma once

#include <cstddef>

namespace tavrel::charset::detail {

// A uuencoded line is at most 62 characters; a "line" longer than this is
// not uuencode at all, and buffering it would let one LF-less body grow the
// decoder without bound. Longer lines are dropped.
inline constexpr std::size_t kMaxUuLineLength = 1024;

// Base64 attachment lines: 57 bytes give the 76 characters RFC 2045 allows.
inline constexpr std::size_t kBase64PieceBytes = 57;

// Quoted-printable lines: RFC 2045 allows 76 characters, the "=" of a soft
// break included; longer ones are cut or flagged by gateways and filters.
inline constexpr std::size_t kQuotedPrintableLineChars = 76;

// RFC 2047 caps an encoded word at 75 characters; readers may refuse longer.
inline constexpr std::size_t kMaxEncodedWordChars = 75;
// RFC 5322 asks for header lines of at most 78 characters, and servers
// refuse any line over 998: a plain word longer than kMaxPlainHeaderWord is
// written as encoded words, which can be folded.
inline constexpr std::size_t kMaxHeaderLineChars = 78;
inline constexpr std::size_t kMaxWireLineBytes = 998;
inline constexpr std::size_t kMaxPlainHeaderWord = 900;

// White space a quoted-printable decoder holds between an "=" and the CR LF
// of a soft break (transport padding, RFC 2045 6.7). Beyond it the "=" is
// text, so no run of blanks grows the decoder's state.
inline constexpr std::size_t kMaxQuotedPrintablePadding = 80;

// Text held while a body whose label may hide UTF-8 is being judged: the
// guess is taken on this much from its first 8-bit byte, so a large body
// is never held whole.
inline constexpr std::size_t kMaxUtf8Guess = 65536;

}  // namespace tavrel::charset::detail
