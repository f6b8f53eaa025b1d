// Address lines for headers and the envelope. Bad input is passed through
// (header value) or refused with false (envelope mailbox).
#include "mime/address.h"

#include "charset/header_words.h"

namespace tavrel::mime {

std::string AddressHeaderValue(std::string_view line, charset::CharsetCode charset) {
  const std::size_t open = line.find('<');
  if (open == std::string_view::npos || open == 0) return std::string(line);
  std::string value = charset::EncodeHeaderWord(line.substr(0, open), charset);
  value.append(line.substr(open));
  return value;
}

bool EnvelopeMailbox(std::string_view line, std::string& mailbox) {
  if (line.find_first_of("\r\n") != std::string_view::npos) return false;
  const std::size_t open = line.find('<');
  if (open == std::string_view::npos) return false;
  const std::size_t close = line.find('>', open);
  if (close == std::string_view::npos) return false;
  mailbox.assign(line.substr(open, close - open + 1));
  return true;
}

}  // namespace tavrel::mime
