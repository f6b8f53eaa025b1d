// The multipart boundary and the message identifier, made of numbers from
// 0 to 32767 each written as upper-case hex without leading zeros followed
// by the two characters "04". The last number drawn goes into the first field.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tavrel::mime {

// A source of numbers from 0 to 32767; anything above is cut to 15 bits.
using IdNumberSource = std::function<unsigned()>;

// The process's generator: seeded once per process from a high-resolution
// clock and the process id, then a counter, so values differ across messages
// and runs.
unsigned DrawIdNumber();

// "---NEXT-PART---A04-B04-C04-D04---" from four numbers.
std::string MakeBoundary(const IdNumberSource& draw);
// "<A04-...-H04@host>" from eight numbers and the computer name.
std::string MakeMessageId(const IdNumberSource& draw, std::string_view computerName);
// The computer name as the identifier's right part: lower case, characters
// other than letters, digits, "-" and "." made "-"; "localhost" when empty.
std::string MessageIdHost(std::string_view computerName);

}  // namespace tavrel::mime
