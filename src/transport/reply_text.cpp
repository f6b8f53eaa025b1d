// Reply text helpers. LeadingNumber saturates instead of overflowing, since a
// hostile server chooses the digits.
#include "transport/reply_text.h"

#include <limits>

#include "charset/ascii.h"

namespace tavrel::transport::detail {
namespace {

bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

using charset::AsciiUpper;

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

std::string ReplyLineOf(std::string_view reply) {
  if (reply.size() >= 2 && reply.substr(reply.size() - 2) == "\r\n") reply.remove_suffix(2);
  return std::string(reply);
}

std::int32_t SmtpReplyCode(std::string_view reply) {
  if (reply.size() >= 2 && reply.substr(reply.size() - 2) == "\r\n") reply.remove_suffix(2);
  std::int32_t code = 0;
  // Each turn takes one line off the front, so the loop ends.
  for (;;) {
    const std::size_t end = reply.find("\r\n");
    const std::string_view line = reply.substr(0, end);
    if (line.size() < 3 || line[0] < '2' || line[0] > '5' || line[1] < '0' || line[1] > '9' ||
        line[2] < '0' || line[2] > '9')
      return 0;
    const std::int32_t lineCode = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    if (code != 0 && lineCode != code) return 0;
    code = lineCode;
    const bool last = end == std::string_view::npos;
    if (last) return line.size() == 3 || line[3] == ' ' ? code : 0;
    if (line.size() < 4 || line[3] != '-') return 0;
    reply.remove_prefix(end + 2);
  }
}

Pop3Status JudgePop3Status(std::string_view reply) {
  if (ContainsErrIgnoringCase(reply)) return Pop3Status::kNegative;
  if (reply.size() < 3 || reply[0] != '+' || AsciiUpper(reply[1]) != 'O' ||
      AsciiUpper(reply[2]) != 'K')
    return Pop3Status::kGarbage;
  if (reply.size() == 3 || reply[3] == ' ' || reply[3] == '\r') return Pop3Status::kPositive;
  return Pop3Status::kGarbage;
}

int TlsRecordStart(std::string_view bytes) {
  if (bytes.empty()) return -1;
  const auto type = static_cast<unsigned char>(bytes[0]);
  if (type != 0x16 && type != 0x15) return 0;
  if (bytes.size() < 3) return -1;
  return bytes[1] == 0x03 && static_cast<unsigned char>(bytes[2]) <= 0x04 ? 1 : 0;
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
  for (std::size_t i = 0; i + kErr.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < kErr.size() && AsciiUpper(text[i + k]) == kErr[k]) ++k;
    if (k == kErr.size()) return true;
  }
  return false;
}

}  // namespace tavrel::transport::detail
