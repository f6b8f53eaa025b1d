// The content type of an attachment, decided by its file extension alone.
// Never fails: an unknown extension, or none, gives "application/octet-stream".
#pragma once

#include <string_view>

namespace tavrel::mime {

// The extension is the text from the last "." of the whole path on, lower-
// cased; the first table row whose prefix starts it decides (".docx" is
// ".doc"). The result points into a constant table.
const char* MimeTypeForFile(std::string_view path);

}  // namespace tavrel::mime
