// One attachment part: its Content-type line with the content type and the
// file name, a Content-Disposition line with the name again, the
// Content-Transfer-Encoding line, and the file's bytes in base64 lines of 76
// characters, streamed into the message. The header is built apart from the
// body, so a message can be laid out and measured before any file is read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "charset/charset.h"

namespace tavrel::mime {

class ComposeOutput;

// The part's header lines and the empty line after them. False when an
// argument is empty, or the path has no folder separator or is a wildcard
// pattern.
bool AttachmentPartHeader(const std::string& attachmentPath, const std::string& contentType,
                          charset::CharsetCode charset, std::string& header);
// The file's bytes in base64 lines, then the empty line that ends the part.
// False when the file cannot be opened or read (a folder cannot), or out
// refuses a block.
bool WriteAttachmentBody(const std::string& attachmentPath, ComposeOutput& out);
// What WriteAttachmentBody writes for a file of size bytes.
std::uint64_t AttachmentBodySize(std::uint64_t size);

// The name parameter of Content-type, between its quotes: the name itself
// when it is printable ASCII without a quote or backslash, else one encoded
// word in the message's charset, which can hold neither.
std::string NameParameter(std::string_view name, charset::CharsetCode charset);
// The filename parameter lines of Content-Disposition, each TAB-indented,
// without the final CR LF: filename="name" for such a plain name, else the
// RFC 2231 form in UTF-8, cut into numbered sections when long.
std::string FilenameParameters(std::string_view name);

// The file name of a path: the text after its last folder separator ("\" or
// "/" on Windows, "/" elsewhere). False when the path holds no separator.
bool AttachmentFileName(std::string_view path, std::string& name);

}  // namespace tavrel::mime
