// The text part of an outgoing message (text/plain or text/html) as it goes
// into the message: its Content-type and Content-Transfer-Encoding lines, an
// empty line, and the text converted into the message's charset and encoded.
// It cannot fail.
#pragma once

#include <string>

#include "charset/charset.h"

namespace tavrel::mime {

// text is windows-1251. Line ends become CR LF before conversion. Transfer 0
// is quoted-printable, any other value 8bit, except that an 8bit text with a
// line over 998 bytes is written quoted-printable so it arrives whole.
std::string TextPart(const std::string& text, charset::CharsetCode charset, int transferEncoding);
// The same for a text/html part: the document's META charset declaration in
// its head is rewritten to name the message's charset first.
std::string HtmlPart(const std::string& html, charset::CharsetCode charset, int transferEncoding);

}  // namespace tavrel::mime
