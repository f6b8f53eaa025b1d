// From and To header values, and the bracketed mailbox of an address line.
#pragma once

#include <string>
#include <string_view>

#include "charset/charset.h"

namespace tavrel::mime {

// A line "Name <box>" gives the encoded word of "Name " (its trailing space
// inside the word) followed directly by "<box>". A line with no "<", or one
// that starts with "<", is returned unchanged, Cyrillic and all.
std::string AddressHeaderValue(std::string_view line, charset::CharsetCode charset);

// The envelope mailbox: from the first "<" through the first ">" after it,
// so MAIL FROM and RCPT TO never carry a display name. False, mailbox
// untouched, when the line holds no such pair or holds CR or LF: such a line
// would inject header lines into the message.
bool EnvelopeMailbox(std::string_view line, std::string& mailbox);

}  // namespace tavrel::mime
