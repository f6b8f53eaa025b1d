// The envelope mailbox of an outgoing message's recipient or sender line:
// exactly the bracketed part, from the first "<" through the first ">" after
// it, so MAIL FROM and RCPT TO never carry a display name. A line holding CR
// or LF is refused whole: it would inject header lines into the message.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::host {

// False, with mailbox untouched, when the line holds CR or LF, has no "<",
// or has no ">" after it.
bool EnvelopeMailbox(std::string_view line, std::string& mailbox);

}  // namespace tavrel::host
