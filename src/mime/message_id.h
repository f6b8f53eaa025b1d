// The multipart boundary and the message identifier, made of numbers of 24
// bits each written as six upper-case hex digits. The last number drawn goes
// into the first field, so four groups give a boundary 96 bits of chance and
// eight give an identifier 192: enough that two senders, or two runs in the
// same second, do not meet.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tavrel::mime {

// A source of numbers below 2^24; anything above is cut to 24 bits.
using IdNumberSource = std::function<unsigned()>;
inline constexpr unsigned kIdNumberMask = 0xFFFFFFu;

// The system's generator; should it ever fail, a mix of the clock, the
// process id and a counter, so values still differ within the process.
unsigned DrawIdNumber();

// "---NEXT-PART---DDDDDD-CCCCCC-BBBBBB-AAAAAA---" from four numbers.
std::string MakeBoundary(const IdNumberSource& draw);
// "<HHHHHH-...-AAAAAA@host>" from eight numbers and the computer name.
std::string MakeMessageId(const IdNumberSource& draw, std::string_view computerName);
// The computer name as the identifier's right part: lower case, characters
// other than letters, digits, "-" and "." made "-"; "localhost" when empty.
std::string MessageIdHost(std::string_view computerName);

}  // namespace tavrel::mime
