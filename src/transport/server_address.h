// Splits the server argument into host and port: "host:port" with a port of
// 1 to 65535 in decimal digits, or a plain host name or dotted address that
// takes the protocol's default port. False for an empty host or anything
// after the colon that is not such a port; the connection then fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel::transport::detail {

bool SplitServerAddress(std::string_view server, std::uint16_t defaultPort, std::string& host,
                        std::uint16_t& port);

}  // namespace tavrel::transport::detail
