// Keeping the password out of memory and out of the reply fields once it has
// been sent. Both functions accept any input and cannot fail.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::transport::detail {

// Overwrites the bytes in place, then empties the string.
void Wipe(std::string& text);

// Replaces every occurrence of secret in text by as many "*". An empty
// secret changes nothing.
void MaskSecret(std::string& text, std::string_view secret);

}  // namespace tavrel::transport::detail
