// One record of the message store. The same layout serves a message the
// script composes for sending and a message downloaded from the mailbox;
// which fields are used depends on the direction (see each field).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavrel::host {

struct MessageRecord {
  std::string subject;           // set by the script / the SUBJECT header field
  std::string client;            // recipient / the FROM header field
  // Set by the script. A received message's text stays in its file until a
  // property asks for it, so the store holds no message body: textFile,
  // htmlFile and headerFile name those files (empty: none), and text,
  // html and header hold only what the script itself wrote.
  std::string text;
  std::string html;
  std::string header;
  std::string textFile;          // received only: the file of the message's text
  std::string htmlFile;          // received only: the message's one HTML file
  std::string headerFile;        // received only: header.msg
  std::string attachmentFolder;  // received only: Attachment folder, final separator
  std::string from;              // outgoing only: the sender
  std::string copyTo;            // Cc addresses / the Cc header field
  std::string blindCopyTo;       // outgoing only: Bcc addresses, envelope only
  std::string replyTo;           // Reply-To addresses / the Reply-To header field
  // Outgoing: full paths in the order added. Received: file names in the
  // Attachment folder, in message order.
  std::vector<std::string> attachments;
  std::int32_t attachmentCount = 0;
  // Outgoing: index of the last path added. Received: index of the next name
  // GetAttachment hands out (SelectMessages sets it to 0).
  std::int32_t attachmentCursor = -1;
  std::int32_t charset = 0;           // outgoing only: CharsetCode
  std::int32_t transferEncoding = 0;  // outgoing only: TransferEncoding code
  // Received only: the server's unique id ("" when it has none), the size it
  // reported, and 0 when only the header block was fetched.
  std::string messageUid;
  std::int32_t messageSize = 0;
  std::int32_t messageComplete = 1;
  // Received only: the message's number (POP3) or UID (IMAP) on the server.
  std::uint32_t serverHandle = 0;
  std::int32_t priority = 0;     // 0 normal, 1 high, 2 low
  std::string readReceiptTo;     // outgoing only: Disposition-Notification-To
  std::string inReplyTo;         // outgoing only: the msg-id answered
  std::string messageId;         // received: its Message-ID; outgoing: set when sent
  // Outgoing only: the name the recipient sees for each attachment ("" the
  // file's own), the inline images (path, content id) and the header fields
  // the script added (name, value), in the order added.
  std::vector<std::string> attachmentNames;
  std::vector<std::pair<std::string, std::string>> inlineImages;
  std::vector<std::pair<std::string, std::string>> addedFields;
};

using OutgoingMessage = MessageRecord;
using ReceivedMessage = MessageRecord;

// A received file's text, read now: at most limits::kMaxStoredText bytes,
// zero bytes dropped. False when it cannot be opened or memory runs out.
bool ReadStoredText(const std::string& path, std::string& text);
// What a text property shows: held when file is empty (the script's text),
// else the file's content by ReadStoredText.
bool RecordText(const std::string& held, const std::string& file, std::string& text);

}  // namespace tavrel::host
