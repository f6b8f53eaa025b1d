// STAT reply parsing, kept to the original rule: no space after the count
// means no count, so a server omitting the size reports 0 messages.
#include "transport/stat_reply.h"

#include "transport/reply_text.h"

namespace tavrel::transport::detail {
namespace {

bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

bool ParseStatCount(std::string_view reply, std::int32_t& count) {
  const std::string_view rest = reply.size() > 4 ? reply.substr(4) : std::string_view{};
  const std::size_t space = rest.find(' ');
  if (space == 0) return false;
  if (space == std::string_view::npos) {
    count = 0;
    return true;
  }
  std::string_view text = rest.substr(0, space);
  while (!text.empty() && IsTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsTrimmed(text.back())) text.remove_suffix(1);
  count = LeadingNumber(text);
  return true;
}

}  // namespace tavrel::transport::detail
