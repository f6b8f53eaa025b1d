// Reading a parsed message folder back into its record.
#include "host/receive_folder.h"

#include <string>

#include "platform/files.h"
#include "mime/added_fields.h"
#include "mime/header_block.h"
#include "mime/parse_received.h"
#include "host/addin.h"

namespace tavrel::host {
namespace {

// The parse's own list, not a directory search: the order is the
// message's, the same on every run and every system.
void ListAttachments(const mime::ParseOutcome& parsed, ReceivedMessage& record) {
  record.attachments.clear();
  record.attachmentCount = 0;
  if (parsed.attachments.empty()) return;
  for (const std::string& name : parsed.attachments) {
    record.attachments.push_back(name);
    ++record.attachmentCount;
  }
  record.attachmentCursor = 0;
  record.attachmentFolder = parsed.attachmentFolder;
}

std::string FieldOf(const mime::HeaderMap& fields, const char* name) {
  const auto it = fields.find(name);
  return it != fields.end() ? it->second : std::string();
}

}  // namespace

bool ReadMessageFolder(const std::string& folder, const mime::ParseOutcome& parsed,
                       ReceivedMessage& record) {
  if (!mime::MessageTextFile(parsed.textFiles, parsed.htmlFiles, folder, record.textFile)) return false;
  record.htmlFile = parsed.htmlFiles.empty() ? std::string() : parsed.htmlFiles.front();
  ListAttachments(parsed, record);

  record.headerFile = folder + "header.msg";
  // The parse's copy of header.msg: far below the stored-text cap, no NUL.
  const std::string& header = parsed.header;
  // A line without a colon only ends the parse: what came before it counts.
  mime::HeaderMap fields;
  mime::ParseHeaderBlock(header, fields, true);
  record.subject = FieldOf(fields, "SUBJECT");
  record.client = FieldOf(fields, "FROM");
  record.copyTo = FieldOf(fields, "CC");
  record.replyTo = FieldOf(fields, "REPLY-TO");
  record.messageId = FieldOf(fields, "MESSAGE-ID");
  while (!record.messageId.empty() && (record.messageId.back() == ' ' || record.messageId.back() == '\t'))
    record.messageId.pop_back();
  record.priority = mime::ReceivedPriority(FieldOf(fields, "X-PRIORITY"), FieldOf(fields, "IMPORTANCE"),
                                           FieldOf(fields, "PRIORITY"));
  return true;
}

}  // namespace tavrel::host
