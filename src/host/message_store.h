// One record of the message store. The same layout serves a message the
// script composes for sending and a message downloaded from the mailbox;
// which fields are used depends on the direction (see each field).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel::host {

struct MessageRecord {
  std::string subject;           // set by the script / the SUBJECT header field
  std::string client;            // recipient / the FROM header field
  std::string text;              // plain-text body / content of the text file
  std::string html;              // outgoing: the HTML body / received: set by a script's write
  std::string htmlFile;          // received only: the HTML file, read when asked for
  std::string header;            // received only: content of header.msg
  std::string attachmentFolder;  // received only: Attachment folder, final separator
  std::string from;              // outgoing only: the sender
  std::string copyTo;            // Cc addresses / the Cc header field
  std::string blindCopyTo;       // outgoing only: Bcc addresses, envelope only
  std::string replyTo;           // Reply-To addresses / the Reply-To header field
  // Outgoing: full paths in the order added. Received: file names found in
  // the Attachment folder, in search order.
  std::vector<std::string> attachments;
  std::int32_t attachmentCount = 0;
  // Outgoing: index of the last path added. Received: index of the next name
  // GetAttachment hands out (SelectMessages sets it to 0).
  std::int32_t attachmentCursor = -1;
  std::int32_t charset = 0;           // outgoing only: CharsetCode
  std::int32_t transferEncoding = 0;  // outgoing only: TransferEncoding code
};

using OutgoingMessage = MessageRecord;
using ReceivedMessage = MessageRecord;

}  // namespace tavrel::host
