// Envelope mailbox extraction from an address line.
#include "host/send_address.h"

namespace tavrel::host {

// Copies the span from the first < to the next >, brackets included, into mailbox; CR, LF or a
// missing bracket gives false and leaves mailbox untouched.
bool EnvelopeMailbox(std::string_view line, std::string& mailbox) {
  if (line.find_first_of("\r\n") != std::string_view::npos) return false;
  const std::size_t open = line.find('<');
  if (open == std::string_view::npos) return false;
  const std::size_t close = line.find('>', open);
  if (close == std::string_view::npos) return false;
  mailbox.assign(line.substr(open, close - open + 1));
  return true;
}

}  // namespace tavrel::host
