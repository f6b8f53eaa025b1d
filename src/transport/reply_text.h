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

// The value of text read as the C library's atoi reads it: white space
// skipped, an optional sign, digits up to the first non-digit.
std::int32_t LeadingNumber(std::string_view text);

// Whether "-ERR" occurs anywhere, letter case ignored (Latin letters).
bool ContainsErrIgnoringCase(std::string_view text);

}  // namespace tavrel::transport::detail
