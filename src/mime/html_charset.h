// Rewrites the charset declared in the META HTTP-EQUIV lines of an HTML head
// to the name of a charset code. Every tag is put on a line of its own, empty
// lines are squeezed and tags split over two lines are joined before the
// search; the result keeps the input's letter case. It cannot fail: a head
// without such a line comes back with only those layout changes.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::mime {

// Recognised names, matched as upper-case substrings: WINDOWS-1251, KOI8-R,
// UTF-7, UTF-8, ISO8859-5, MAC-CYRILLIC, IBM866. At most one per line.
std::string RewriteHtmlCharset(std::string_view html, int charset);

}  // namespace tavrel::mime
