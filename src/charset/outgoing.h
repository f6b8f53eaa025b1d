// Outgoing text: windows-1251 into the bytes of a message's charset.
#pragma once

#include <string>
#include <string_view>

#include "charset/charset.h"

namespace tavrel::charset {

// The integer stored with an outgoing message: 0 quoted-printable, else 8bit.
using TransferEncoding = int;
inline constexpr TransferEncoding kQuotedPrintable = 0;

// Codes 0..4 (and unknown): table bytes; 5 UTF-7; 6 UTF-8; 7 UCS-2 units
// high byte first, no byte order mark. Any length; never fails.
std::string ConvertOutgoingText(std::string_view text, CharsetCode code);

}  // namespace tavrel::charset
