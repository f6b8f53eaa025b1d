// The envelope mailbox of an outgoing message's recipient or sender line.
// The rule lives in mime, beside the header form of the same line: the
// bracketed part only, and a line holding CR or LF refused whole.
#pragma once

#include "mime/address.h"

namespace tavrel::host {

using mime::EnvelopeMailbox;

}  // namespace tavrel::host
