// Fills a received message's record from its parsed message folder: the last
// text and HTML file found (their names; the texts stay in the files), the
// attachment names, header.msg's name and its SUBJECT and FROM fields. A
// header that stops parsing early still gives the fields before the
// stopping line. False only when a file that was found cannot be opened, or
// memory runs out for header.msg; the record then holds what was read up to
// there.
#pragma once

#include <string>

#include "host/message_store.h"

namespace tavrel::host {

// folder ends with the path separator.
bool ReadMessageFolder(const std::string& folder, ReceivedMessage& record);

}  // namespace tavrel::host
