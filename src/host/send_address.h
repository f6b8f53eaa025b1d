// The envelope mailboxes of an outgoing message's address lines. The rule
// lives in mime, beside the header form of the same lines: each mailbox
// checked against RFC 5321, and a line holding CR, LF or NUL refused whole.
#pragma once

#include "mime/address.h"

namespace tavrel::host {

using mime::EnvelopeMailbox;
using mime::EnvelopeMailboxes;

}  // namespace tavrel::host
