// The message count out of a positive STAT reply, taken as received with its
// CR LF: the first four characters are dropped, the count runs up to the
// first space. False when that space comes first ("+OK  3"); a reply with no
// space after the count ("+OK 3") gives 0.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrel::transport::detail {

bool ParseStatCount(std::string_view reply, std::int32_t& count);

}  // namespace tavrel::transport::detail
