// A first, tag-dropping rendering; the full state machine replaces it.
#include "mime/html_text.h"

namespace tavrel::mime {

std::string RenderHtmlAsText(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  bool inTag = false;
  for (char c : html) {
    if (c == '<') inTag = true;
    else if (c == '>') inTag = false;
    else if (!inTag) out.push_back(c);
  }
  return out;
}

}  // namespace tavrel::mime
