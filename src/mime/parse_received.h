// One received message, downloaded to a file, split into its message folder
// and read back as the host's message record needs it. A malformed message
// still gives whatever could be read, with its anomalies noted; only file
// failures make the call fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel::mime {

class ByteSource;

struct ReceivedMessageFiles {
  std::string header;    // header.msg, windows-1251, NUL bytes dropped
  std::string subject;   // value of SUBJECT, empty when absent
  std::string from;      // value of FROM, empty when absent
  std::vector<std::string> textFiles;  // full paths in the Text folder, message order
  std::vector<std::string> htmlFiles;  // full paths in the Html folder, message order
  std::string attachmentFolder;        // ends with a separator; empty when none
  std::vector<std::string> attachments;  // file names in attachmentFolder, message order
  std::uint32_t anomalies = 0;  // ParseAnomaly bits (mime/parse_outcome.h)
};

// Parses messagePath into folder, which must exist (a separator is added
// when missing). False when the message file cannot be read or a file of
// the folder cannot be created, written or read back.
bool ReadReceivedMessage(const std::string& messagePath, const std::string& folder,
                         ReceivedMessageFiles& result);
// The same over a message read from source as it comes (mime/byte_source.h);
// the source may be left before its end, after the last closing delimiter.
bool ReadReceivedMessage(ByteSource& message, const std::string& folder, ReceivedMessageFiles& result);

// The file holding the text a mail reader shows for the message, in path:
// its one body text as it is; several joined in message order into
// folder's "text.msg", each keeping its own last line end, with what is
// missing for one empty line added between two (empty texts left out);
// without any, the plain rendering of its HTML there. Empty when the
// message has neither. False when a file cannot be read or written.
bool MessageTextFile(const std::vector<std::string>& textFiles, const std::vector<std::string>& htmlFiles,
                     const std::string& folder, std::string& path);

}  // namespace tavrel::mime
