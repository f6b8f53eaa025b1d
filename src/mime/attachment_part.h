// One attachment or inline image part: its Content-type line with the
// content type and the shown name, a Content-Disposition line with the name
// again (and a Content-ID for an image), the Content-Transfer-Encoding line,
// and the file's bytes in base64 lines of 76 characters, streamed into the
// message. The header is built apart from the body, so a message can be laid
// out and measured before any file is read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "charset/charset.h"

namespace tavrel::mime {

class ComposeOutput;

// The part's header lines and the empty line after them. shownName: the
// name the recipient sees (ShownAttachmentName is applied); empty, the
// file's own name. contentId: empty for an attachment; else the part is an
// inline image with that Content-ID (without its angle brackets). False
// when an argument is empty, or the path has no folder separator or is a
// wildcard pattern.
bool AttachmentPartHeader(const std::string& attachmentPath, const std::string& contentType,
                          charset::CharsetCode charset, std::string& header,
                          std::string_view shownName = {}, std::string_view contentId = {});
// The file's bytes in base64 lines, then the empty line that ends the part.
// False when the file cannot be opened or read (a folder cannot), or out
// refuses a block.
bool WriteAttachmentBody(const std::string& attachmentPath, ComposeOutput& out);
// What WriteAttachmentBody writes for a file of size bytes.
std::uint64_t AttachmentBodySize(std::uint64_t size);

// The name a script gives for the recipient with the characters readers'
// file systems refuse (/ \ : * ? " < > | and controls) made "_"; nothing
// else changes.
std::string ShownAttachmentName(std::string_view name);

// The name parameter of Content-type, between its quotes: the name itself
// when it is printable ASCII without a quote or backslash, else encoded
// words in the message's charset, which can hold neither: one word when it
// takes at most 75 characters, else several of at most 75, each on a
// TAB-indented line of its own, every line within 78 characters.
std::string NameParameter(std::string_view name, charset::CharsetCode charset);
// The filename parameter lines of Content-Disposition, each TAB-indented,
// without the final CR LF: filename="name" for such a plain name, else the
// RFC 2231 form in UTF-8, cut into numbered sections when long.
std::string FilenameParameters(std::string_view name);

// The file name of a path: the text after its last folder separator ("\" or
// "/" on Windows, "/" elsewhere). False when the path holds no separator.
bool AttachmentFileName(std::string_view path, std::string& name);

}  // namespace tavrel::mime
