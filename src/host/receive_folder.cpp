// Reading a parsed message folder back into its record. The sub-folders are
// named in the letter case the parser creates them in, which Linux needs and
// Windows ignores.
#include "host/receive_folder.h"

#include "platform/files.h"
#include "mime/header_block.h"
#include "host/addin.h"

namespace tavrel::host {
namespace {

// Every plain file matching pattern replaces the last in turn, so the one
// the search delivers last wins. Each must open; it is read only when a
// property asks for its text.
bool PickLastMatch(const std::string& dir, const char* namePattern, std::string& path) {
  platform::DirSearch search;
  platform::DirEntry entry;
  for (bool found = search.First(dir + namePattern, entry); found; found = search.Next(entry)) {
    if (entry.isDirectory) continue;
    platform::File file;
    if (!file.Open(dir + entry.name, platform::File::Mode::Read)) return false;
    path = dir + entry.name;
  }
  return true;
}

void ListAttachments(const std::string& dir, ReceivedMessage& record) {
  record.attachments.clear();
  record.attachmentCount = 0;
  platform::DirSearch search;
  platform::DirEntry entry;
  bool found = search.First(dir + "*.*", entry);
  if (!found) return;
  for (; found; found = search.Next(entry)) {
    if (entry.isDirectory) continue;
    record.attachments.push_back(entry.name);
    ++record.attachmentCount;
  }
  record.attachmentCursor = 0;
  record.attachmentFolder = dir;
}

std::string FieldOf(const mime::HeaderMap& fields, const char* name) {
  const auto it = fields.find(name);
  return it != fields.end() ? it->second : std::string();
}

}  // namespace

bool ReadMessageFolder(const std::string& folder, ReceivedMessage& record) {
  const char sep = platform::kPathSeparator;
  if (!PickLastMatch(folder + "Text" + sep, "tex*.*", record.textFile)) return false;
  if (!PickLastMatch(folder + "Html" + sep, "htm*.*", record.htmlFile)) return false;
  ListAttachments(folder + "Attachment" + sep, record);

  record.headerFile = folder + "header.msg";
  std::string header;
  if (!ReadStoredText(record.headerFile, header)) return false;
  // A line without a colon only ends the parse: what came before it counts.
  mime::HeaderMap fields;
  mime::ParseHeaderBlock(header, fields, true);
  record.subject = FieldOf(fields, "SUBJECT");
  record.client = FieldOf(fields, "FROM");
  record.copyTo = FieldOf(fields, "CC");
  record.replyTo = FieldOf(fields, "REPLY-TO");
  return true;
}

}  // namespace tavrel::host
