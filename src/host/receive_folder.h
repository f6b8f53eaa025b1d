// Fills a received message's record from its parsed message folder: the
// message's text and HTML as the parse gave them, the attachment names in
// message order, header.msg and its SUBJECT and FROM fields. A header that
// stops parsing early still gives the fields before the stopping line. False
// only when a file cannot be read; the record then holds what was read.
#pragma once

#include <string>

#include "mime/parse_outcome.h"
#include "host/message_store.h"

namespace tavrel::host {

// folder ends with the path separator; parsed is what parsing it gave.
bool ReadMessageFolder(const std::string& folder, const mime::ParseOutcome& parsed,
                       ReceivedMessage& record);

}  // namespace tavrel::host
