// Command lines: head + value + CR LF, built in one allocation so a secret
// value leaves no stray copies behind in freed memory.
#include "transport/commands.h"

namespace tavrel::transport::detail {

bool BuildCommand(std::string_view head, std::string_view value, std::string& line) {
  line.clear();
  if (value.find_first_of("\r\n") != std::string_view::npos) return false;
  line.reserve(head.size() + value.size() + 2);
  line.append(head);
  line.append(value);
  line.append("\r\n");
  return true;
}

}  // namespace tavrel::transport::detail
