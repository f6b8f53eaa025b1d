// Charset label rewrite in an HTML head. One pass over the text: each tag
// is read once and the labels found are replaced as the text is copied, so
// the work is linear whatever the input (an unclosed quote ends the scan).
// Does not look inside comments, nor past the first "</head".
#include "mime/html_charset.h"

#include <cstddef>
#include <vector>

#include "charset/ascii.h"
#include "charset/charset.h"

namespace tavrel::mime {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

struct Span {
  std::size_t begin = kNone;
  std::size_t end = kNone;
  bool found() const { return begin != kNone; }
};

using charset::AsciiLower;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// lowerWord at text[at], letter case ignored.
bool HasAt(std::string_view text, std::size_t at, std::string_view lowerWord) {
  if (text.size() - at < lowerWord.size()) return false;
  for (std::size_t i = 0; i < lowerWord.size(); ++i)
    if (AsciiLower(text[at + i]) != lowerWord[i]) return false;
  return true;
}

bool Is(std::string_view text, Span span, std::string_view lowerWord) {
  return span.end - span.begin == lowerWord.size() && HasAt(text, span.begin, lowerWord);
}

Span Trimmed(std::string_view text, Span span) {
  while (span.begin < span.end && IsSpace(text[span.begin])) ++span.begin;
  while (span.end > span.begin && IsSpace(text[span.end - 1])) --span.end;
  return span;
}

// The label after "charset=" in a content value ("text/html; charset=koi8-r").
Span LabelInContent(std::string_view text, Span content) {
  for (std::size_t at = content.begin; at + 7 <= content.end; ++at) {
    if (!HasAt(text, at, "charset")) continue;
    std::size_t i = at + 7;
    while (i < content.end && IsSpace(text[i])) ++i;
    if (i >= content.end || text[i] != '=') continue;
    ++i;
    while (i < content.end && IsSpace(text[i])) ++i;
    if (i < content.end && (text[i] == '\'' || text[i] == '"')) ++i;
    Span label{i, i};
    while (label.end < content.end && !IsSpace(text[label.end]) && text[label.end] != ';' &&
           text[label.end] != '\'' && text[label.end] != '"' && text[label.end] != ',')
      ++label.end;
    return label;
  }
  return {};
}

// Reads the attributes of a META element from at (just after "<meta") and
// adds its charset label to labels; returns where the element ends.
std::size_t ReadMeta(std::string_view text, std::size_t at, std::vector<Span>& labels) {
  const std::size_t n = text.size();
  Span charsetValue;
  Span contentValue;
  bool contentType = false;
  std::size_t i = at;
  // Every round takes at least one byte, so the loop ends with the text.
  while (i < n) {
    while (i < n && (IsSpace(text[i]) || text[i] == '/')) ++i;
    if (i >= n) break;
    if (text[i] == '>') {
      ++i;
      break;
    }
    Span name{i, i};
    while (name.end < n && !IsSpace(text[name.end]) && text[name.end] != '/' && text[name.end] != '>' &&
           (text[name.end] != '=' || name.end == name.begin))
      ++name.end;
    i = name.end;
    std::size_t j = i;
    while (j < n && IsSpace(text[j])) ++j;
    Span value;
    if (j < n && text[j] == '=') {
      ++j;
      while (j < n && IsSpace(text[j])) ++j;
      if (j < n && (text[j] == '"' || text[j] == '\'')) {
        const std::size_t close = text.find(text[j], j + 1);
        value = {j + 1, close == kNone ? n : close};
        i = close == kNone ? n : close + 1;
      } else {
        value = {j, j};
        while (value.end < n && !IsSpace(text[value.end]) && text[value.end] != '>') ++value.end;
        i = value.end;
      }
    }
    if (!value.found()) continue;
    if (Is(text, name, "charset")) {
      charsetValue = Trimmed(text, value);
    } else if (Is(text, name, "content")) {
      contentValue = value;
    } else if (Is(text, name, "http-equiv")) {
      contentType = Is(text, Trimmed(text, value), "content-type");
    }
  }
  if (charsetValue.found()) {
    labels.push_back(charsetValue);
  } else if (contentType && contentValue.found()) {
    const Span label = LabelInContent(text, contentValue);
    if (label.found()) labels.push_back(label);
  }
  return i;
}

}  // namespace

std::string RewriteHtmlCharset(std::string_view html, int charset) {
  std::vector<Span> labels;
  // Every round moves past at least one byte, so the loop ends with the text.
  for (std::size_t pos = 0;;) {
    const std::size_t open = html.find('<', pos);
    if (open == kNone) break;
    if (html.compare(open, 4, "<!--") == 0) {
      const std::size_t close = html.find("-->", open + 4);
      if (close == kNone) break;
      pos = close + 3;
    } else if (HasAt(html, open, "</head")) {
      break;
    } else if (HasAt(html, open, "<meta") &&
               (open + 5 == html.size() || IsSpace(html[open + 5]) || html[open + 5] == '/' ||
                html[open + 5] == '>')) {
      pos = ReadMeta(html, open + 5, labels);
    } else {
      pos = open + 1;
    }
  }
  if (labels.empty()) return std::string(html);
  const std::string_view name = charset::CharsetName(charset);
  std::string result;
  result.reserve(html.size() + labels.size() * name.size());
  std::size_t copied = 0;
  for (const Span& label : labels) {
    result.append(html.substr(copied, label.begin - copied));
    result.append(name);
    copied = label.end;
  }
  result.append(html.substr(copied));
  return result;
}

}  // namespace tavrel::mime
