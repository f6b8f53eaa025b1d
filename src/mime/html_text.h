// The plain text of an HTML document as a mail reader's plain-text view shows
// it: no tags, scripts, styles or title; entities decoded; block ends as line
// ends; a link's target after its text where the two differ. Input and
// output are windows-1251, output lines end in CR LF. It cannot fail, and its
// work is bounded by the input's length.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::mime {

std::string RenderHtmlAsText(std::string_view html);

}  // namespace tavrel::mime
