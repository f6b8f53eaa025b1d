// Helpers over the text of a server reply, pure functions over bytes. They
// accept any input: a number that is not there reads as 0, one that does not
// fit reads as the nearest 32-bit value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel::transport::detail {

// The text with every CR LF pair removed; a lone CR or LF stays.
std::string RemoveCrLfPairs(std::string_view text);

// A reply as it is kept for the caller: its final CR LF gone, the ones
// between the lines of a multi-line reply kept.
std::string ReplyLineOf(std::string_view reply);

// The code of a well-formed SMTP reply (RFC 5321, 4.2): each line three
// digits, the first 2 to 5, the same code on every line, then "-" on all but
// the last, and a space or the end of the line on the last. 0 for anything
// else ("25 ok", "+OK", a code that changes between lines): that is garbage,
// never a code.
std::int32_t SmtpReplyCode(std::string_view reply);

// A POP3 status line: positive when it begins with "+OK" (then a space or
// the end), negative when it holds "-ERR" anywhere (letter case ignored
// for both), garbage otherwise ("+ ok", a bare text).
enum class Pop3Status { kPositive, kNegative, kGarbage };
Pop3Status JudgePop3Status(std::string_view reply);

// Whether bytes begin a TLS record (a handshake 0x16 or an alert 0x15, then
// a version 3.x): 1 yes, 0 no, -1 too few bytes to tell.
int TlsRecordStart(std::string_view bytes);

// The value of text read as the C library's atoi reads it: white space
// skipped, an optional sign, digits up to the first non-digit.
std::int32_t LeadingNumber(std::string_view text);

// Whether "-ERR" occurs anywhere, letter case ignored (Latin letters).
bool ContainsErrIgnoringCase(std::string_view text);

}  // namespace tavrel::transport::detail
