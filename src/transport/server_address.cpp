// Server argument parsing. The first colon separates the port, so an address
// with more colons is refused rather than guessed at.
#include "transport/server_address.h"

namespace tavrel::transport::detail {

bool SplitServerAddress(std::string_view server, std::uint16_t defaultPort, std::string& host,
                        std::uint16_t& port) {
  const std::size_t colon = server.find(':');
  const std::string_view name = server.substr(0, colon);
  if (name.empty()) return false;
  std::uint32_t value = defaultPort;
  if (colon != std::string_view::npos) {
    const std::string_view digits = server.substr(colon + 1);
    if (digits.empty() || digits.size() > 5) return false;
    value = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value < 1 || value > 65535) return false;
  }
  host.assign(name);
  port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace tavrel::transport::detail
