// Reply text helpers. LeadingNumber saturates instead of overflowing, since a
// hostile server chooses the digits.
#include "transport/reply_text.h"

#include <limits>

namespace tavrel::transport::detail {
namespace {

bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string RemoveCrLfPairs(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // One pass over the input, never over the result: "\r\r\n\n" loses its inner pair and comes
    // out as "\r\n".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    result.push_back(text[i]);
  }
  return result;
}

std::int32_t LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  // Takes one sign at most, so "+-5" stops at the second and reads as 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // 2147483648, the magnitude of the lowest 32-bit value: a negative result may reach it, a
  // positive one must stay one below.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Clamping at every digit keeps the next multiplication by ten far inside 64 bits, however
    // long the digit run; "-9999999999" ends as -2147483648.
    if (value > kLimit) value = kLimit;
  }
  if (negative) return static_cast<std::int32_t>(-value);
  return static_cast<std::int32_t>(value == kLimit ? kLimit - 1 : value);
}

bool ContainsErrIgnoringCase(std::string_view text) {
  static constexpr std::string_view kErr = "-ERR";
  // The sum stays on the left because text.size() - kErr.size() would wrap around for texts under
  // four bytes.
  for (std::size_t i = 0; i + kErr.size() <= text.size(); ++i) {
    // Only the text is folded, so kErr itself must stay in upper case.
    std::size_t k = 0;
    while (k < kErr.size() && UpperAscii(text[i + k]) == kErr[k]) ++k;
    if (k == kErr.size()) return true;
  }
  return false;
}

}  // namespace tavrel::transport::detail
