// Charset rewrite in an HTML head. Cannot fail: text without a recognised
// declaration comes back with only the layout changes.
#include "mime/html_charset.h"

#include "charset/charset.h"
#include "charset/cp1251.h"

namespace tavrel::mime {
namespace {

constexpr std::string_view kCrLf = "\r\n";

// Tried in this order; the first one found in a line is the one replaced.
constexpr std::string_view kHtmlCharsetNames[] = {
    "WINDOWS-1251", "KOI8-R", "UTF-7", "UTF-8", "ISO8859-5", "MAC-CYRILLIC", "IBM866",
};

// Every tag ends its line, empty lines are squeezed, and a tag split over two
// lines is joined, so that a META tag is found on one line.
std::string Layout(std::string_view html) {
  std::string broken;
  broken.reserve(html.size() + html.size() / 8);
  for (char c : html) {
    broken.push_back(c);
    if (c == '>') broken.append(kCrLf);
  }

  std::string squeezed;
  squeezed.reserve(broken.size());
  for (std::size_t i = 0; i < broken.size();) {
    if (broken.compare(i, 4, "\r\n\r\n") == 0) {
      squeezed.append(kCrLf);
      i += 4;
    } else {
      squeezed.push_back(broken[i++]);
    }
  }

  // Each round moves past at least one CR LF, so the loop ends with the text.
  for (std::size_t pos = 0;;) {
    const std::size_t end = squeezed.find(kCrLf, pos);
    if (end == std::string::npos) break;
    const std::string_view line(squeezed.data() + pos, end - pos);
    const bool openTag = line.find('<') != std::string_view::npos &&
                         line.find('>') == std::string_view::npos &&
                         line.find("<!") == std::string_view::npos;
    if (openTag && end + 2 < squeezed.size()) {
      squeezed.replace(end, 2, " ");
      const std::size_t next = squeezed.find(kCrLf, end + 1);
      if (next == std::string::npos) break;
      pos = next + 2;
    } else {
      pos = end + 2;
    }
  }
  return squeezed;
}

}  // namespace

std::string RewriteHtmlCharset(std::string_view html, int charset) {
  const std::string text = Layout(html);
  const std::string upper = charset::UpperCp1251(text);
  const std::string_view newName = charset::CharsetName(charset);

  std::string result;
  result.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t pos = 0;;) {
    const std::size_t end = upper.find(kCrLf, pos);
    if (end == std::string::npos) break;
    const std::string_view line(upper.data() + pos, end - pos);
    if (line.find("<META") != std::string_view::npos &&
        line.find("HTTP-EQUIV") != std::string_view::npos) {
      for (std::string_view name : kHtmlCharsetNames) {
        const std::size_t at = line.find(name);
        if (at == std::string_view::npos) continue;
        result.append(text, copied, pos + at - copied);
        result.append(newName);
        copied = pos + at + name.size();
        break;
      }
    }
    pos = end + 2;
  }
  result.append(text, copied, std::string::npos);
  return result;
}

}  // namespace tavrel::mime
