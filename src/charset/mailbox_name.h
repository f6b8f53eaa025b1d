// IMAP folder names (RFC 3501, 5.1.3, "modified UTF-7"): printable ASCII
// stays as it is, "&" becomes "&-", and every run of other characters goes
// as UTF-16 in the base64 alphabet with "," for "/", between "&" and "-".
// Pure functions over windows-1251 text.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::charset {

std::string EncodeMailboxName(std::string_view cp1251);
// The reverse, for names the server lists; false for a name that breaks
// the encoding (a bad run, bits left over, a character windows-1251 lacks).
bool DecodeMailboxName(std::string_view wire, std::string& cp1251);

}  // namespace tavrel::charset
