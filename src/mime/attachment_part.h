// One attachment part file: its Content-type line with the content type and
// the encoded file name, the Content-Transfer-Encoding line, and the file's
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

// The file name of a path: the text after its last folder separator ("\" or
// "/" on Windows, "/" elsewhere). False when the path holds no separator.
bool AttachmentFileName(std::string_view path, std::string& name);

}  // namespace tavrel::mime
