// The charset an HTML document declares, made to name the charset its text
// is now in: the one rewrite both for received HTML (now windows-1251) and
// for HTML being sent. Only the label inside a META element of the head
// changes: `<meta charset="...">` and the charset= of the content of
// `<meta http-equiv="Content-Type" ...>`, whatever name they held, in any
// letter case, with the element split over lines or not. Every other byte
// (line breaks, the end of the text, comments, other elements) stays as it
// was. The head ends at the first "</head"; a text without one is all head.
// It cannot fail and its work is linear in the text; it adds no META to a
// document that declares none.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::mime {

// charset: a charset code (its name as outgoing headers write it).
std::string RewriteHtmlCharset(std::string_view html, int charset);

}  // namespace tavrel::mime
