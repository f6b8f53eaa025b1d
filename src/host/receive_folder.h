// Fills a received message's record from its parsed message folder: the
// files of its text and HTML (the texts stay in the files), the attachment
// names in message order, header.msg's name and its SUBJECT and FROM fields,
// taken from the parse's copy of header.msg. A header that stops parsing
// early still gives the fields before the stopping line. False only when a
// text file that was found cannot be opened; the record then holds what was
// read up to there.
#pragma once

#include <string>

#include "mime/parse_outcome.h"
#include "host/message_store.h"

namespace tavrel::host {

// folder ends with the path separator; parsed is what parsing it gave.
bool ReadMessageFolder(const std::string& folder, const mime::ParseOutcome& parsed,
                       ReceivedMessage& record);

}  // namespace tavrel::host
