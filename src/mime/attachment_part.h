// One attachment part file: its Content-type line with the content type and
// the file name, a Content-Disposition line with the name again, the
// Content-Transfer-Encoding line, and the file's
// bytes in base64 lines of 76 characters, streamed. False when an argument is
// empty, the path has no folder separator, names a folder or a wildcard
// pattern, or either file cannot be opened, read or written.
#pragma once

#include <string>
#include <string_view>

#include "charset/charset.h"

namespace tavrel::mime {

bool WriteAttachmentPart(const std::string& attachmentPath, const std::string& partPath,
                         const std::string& contentType, charset::CharsetCode charset);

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
