// HTML to plain text in one forward pass. A small tokenizer finds tags,
// comments, character references and the elements whose content is never
// shown; what it finds drives an output stage that collapses white space and
// keeps line ends in check. Every step either consumes input or looks ahead a
// constant distance, so the work is linear in the input. Malformed markup is
// read as far as it goes; a tag left open at the end is dropped.
#include "mime/html_text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "charset/ascii.h"
#include "charset/cp1251.h"
#include "mime/parse_limits.h"

namespace tavrel::mime {
namespace {

constexpr std::string_view kCrLf = "\r\n";

bool IsHtmlSpace(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlnum(char c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); }
using charset::AsciiLower;
using charset::EqualsAsciiNoCase;

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsAsciiNoCase(text.substr(0, prefix.size()), prefix);
}

// ---- Character references ----

// The HTML 4 names of U+00A0..U+00FF, in code order.
constexpr std::string_view kLatin1Names[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",
    "uml",    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",
    "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",  "para",   "middot",
    "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest",
    "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",
    "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",
    "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
    "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

struct NamedReference {
  std::string_view name;
  char32_t ch;
};

// Names outside Latin-1 that mail writers use: markup characters,
// typography, currency, arrows and a little mathematics.
constexpr NamedReference kOtherNames[] = {
    {"amp", '&'},         {"lt", '<'},          {"gt", '>'},          {"quot", '"'},
    {"apos", '\''},       {"ndash", 0x2013},    {"mdash", 0x2014},    {"hellip", 0x2026},
    {"lsquo", 0x2018},    {"rsquo", 0x2019},    {"sbquo", 0x201A},    {"ldquo", 0x201C},
    {"rdquo", 0x201D},    {"bdquo", 0x201E},    {"bull", 0x2022},     {"dagger", 0x2020},
    {"Dagger", 0x2021},   {"permil", 0x2030},   {"lsaquo", 0x2039},   {"rsaquo", 0x203A},
    {"euro", 0x20AC},     {"trade", 0x2122},    {"ensp", 0x2002},     {"emsp", 0x2003},
    {"thinsp", 0x2009},   {"zwnj", 0x200C},     {"zwj", 0x200D},      {"lrm", 0x200E},
    {"rlm", 0x200F},      {"prime", 0x2032},    {"Prime", 0x2033},    {"oline", 0x203E},
    {"frasl", 0x2044},    {"larr", 0x2190},     {"uarr", 0x2191},     {"rarr", 0x2192},
    {"darr", 0x2193},     {"harr", 0x2194},     {"minus", 0x2212},    {"infin", 0x221E},
    {"asymp", 0x2248},    {"ne", 0x2260},       {"le", 0x2264},       {"ge", 0x2265},
    {"hearts", 0x2665},   {"OElig", 0x0152},    {"oelig", 0x0153},    {"Scaron", 0x0160},
    {"scaron", 0x0161},   {"Yuml", 0x0178},     {"fnof", 0x0192},     {"circ", 0x02C6},
    {"tilde", 0x02DC},
};

// Names read even without their semicolon, as browsers do for old pages.
constexpr std::string_view kNamesWithoutSemicolon[] = {"amp", "lt", "gt", "quot", "nbsp", "copy", "reg"};

// Numeric references to 0x80..0x9F mean windows-1252's characters there.
constexpr char16_t kC1AsWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char32_t kReplacement = 0xFFFD;

char32_t LookUpName(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kLatin1Names); ++i)
    if (kLatin1Names[i] == name) return static_cast<char32_t>(0xA0 + i);
  for (const NamedReference& ref : kOtherNames)
    if (ref.name == name) return ref.ch;
  return 0;
}

int HexValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  const char lower = AsciiLower(c);
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

// The character reference at text[at] (an '&'): its length, or 0 when the
// '&' starts none and stands for itself.
std::size_t ReadReference(std::string_view text, std::size_t at, bool inAttribute, char32_t& ch) {
  std::size_t i = at + 1;
  if (i < text.size() && text[i] == '#') {
    ++i;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const std::size_t digitsStart = i;
    char32_t value = 0;
    // Every digit is consumed, but the value stops growing once it is out
    // of range, so no length of digits can overflow it.
    for (; i < text.size(); ++i) {
      const int digit = hex ? HexValue(text[i]) : (IsAsciiDigit(text[i]) ? text[i] - '0' : -1);
      if (digit < 0) break;
      if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    }
    if (i == digitsStart) return 0;
    if (i < text.size() && text[i] == ';') ++i;
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = kReplacement;
    else if (value >= 0x80 && value <= 0x9F) value = kC1AsWindows1252[value - 0x80];
    ch = value;
    return i - at;
  }
  std::size_t end = i;
  while (end < text.size() && end - i < limits::kMaxHtmlReferenceName && IsAsciiAlnum(text[end])) ++end;
  if (end == i || (end < text.size() && IsAsciiAlnum(text[end]))) return 0;
  const std::string_view name = text.substr(i, end - i);
  if (end < text.size() && text[end] == ';') {
    const char32_t found = LookUpName(name);
    if (found == 0) return 0;
    ch = found;
    return end + 1 - at;
  }
  // In an attribute "&copy=" is a URL's parameter, not a reference.
  if (inAttribute && end < text.size() && text[end] == '=') return 0;
  for (std::string_view legacy : kNamesWithoutSemicolon) {
    if (legacy == name) {
      ch = LookUpName(name);
      return end - at;
    }
  }
  return 0;
}

// Characters that show nothing: the soft hyphen, joiners, direction marks
// and the byte-order mark (mailing software pads preview texts with them).
bool IsInvisible(char32_t c) {
  return c == 0x00AD || c == 0x034F || (c >= 0x200B && c <= 0x200F) || c == 0x2060 || c == 0xFEFF;
}

// Spaces that HTML does not collapse.
bool IsHardSpace(char32_t c) {
  return c == 0x00A0 || (c >= 0x2002 && c <= 0x200A) || c == 0x202F;
}

// An attribute value with its references decoded, in windows-1251. A URL
// keeps no line breaks or tabs (browsers drop them), and no outer spaces.
std::string DecodeAttribute(std::string_view value, bool isUrl) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size();) {
    char32_t ch = static_cast<unsigned char>(value[i]);
    std::size_t length = 1;
    if (value[i] == '&') {
      const std::size_t referenceLength = ReadReference(value, i, true, ch);
      if (referenceLength > 0) length = referenceLength;
      else ch = '&';
    } else {
      ch = charset::Cp1251ToUnicode(static_cast<unsigned char>(value[i]));
    }
    i += length;
    if (IsInvisible(ch)) continue;
    if (isUrl && (ch == '\t' || ch == '\n' || ch == '\r')) continue;
    if (IsHardSpace(ch) || IsHtmlSpace(ch)) ch = ' ';
    out.push_back(static_cast<char>(charset::UnicodeToCp1251(ch, '?')));
  }
  const std::size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  out.erase(out.find_last_not_of(' ') + 1);
  out.erase(0, first);
  return out;
}

// ---- Output ----

// The text as it is written: collapsed spaces wait until the next visible
// character, line ends wait as a count so that runs of block ends give at
// most one empty line, and no line ends in spaces.
class PlainText {
 public:
  void Visible(char c) {
    Flush();
    out.push_back(c);
  }
  void Space() { space = true; }
  void HardSpace() { Visible(' '); }
  // A line end of its own (<br>): each one counts, up to one empty line.
  void LineEnd() {
    TrimLine();  // the line ends here, so its spaces go now
    want = std::min(2, std::max(want, TrailingLineEnds()) + 1);
  }
  // The next text starts on a new line (1) or after an empty line (2).
  void Block(int lines) { want = std::max(want, lines); }
  void Prefix(std::string text) { prefix = std::move(text); }

  // Marks where the next visible text starts, after its line ends and space.
  void MarkNextText() {
    markPending = true;
    mark = std::string::npos;
  }
  // The text written since the mark, with no trailing spaces.
  std::string_view SinceMark() const {
    if (mark == std::string::npos || mark >= out.size()) return {};
    std::string_view text(out.data() + mark, out.size() - mark);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
  }
  void CancelMark() {
    markPending = false;
    mark = std::string::npos;
  }
  // Appends to the line just written, before any pending line end or space.
  void AppendToLine(std::string_view text) {
    TrimLine();
    out.append(text);
  }

  std::string Finish() {
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t' || out.back() == '\r' || out.back() == '\n'))
      out.pop_back();
    if (!out.empty()) out.append(kCrLf);
    return std::move(out);
  }

 private:
  // Called only with the current line's trailing spaces trimmed, so its
  // work is constant. 2 at the start of the text: no text starts with line ends.
  int TrailingLineEnds() const {
    const std::size_t j = out.size();
    if (j == 0) return 2;
    if (j < 2 || out[j - 2] != '\r' || out[j - 1] != '\n') return 0;
    if (j == 2 || (j >= 4 && out[j - 4] == '\r' && out[j - 3] == '\n')) return 2;
    return 1;
  }
  void TrimLine() {
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  }
  // Only a pending line end looks back at the text written, and it trims
  // what it looks at, so a run of spaces is never scanned twice.
  void Flush() {
    if (want > 0) {
      // A line of spaces alone counts as empty once a line end follows it.
      TrimLine();
      for (int k = TrailingLineEnds(); k < want; ++k) out.append(kCrLf);
      want = 0;
    }
    if (!prefix.empty()) {
      out.append(prefix);
      prefix.clear();
    } else if (space && !out.empty() && out.back() != '\n') {
      out.push_back(' ');
    }
    space = false;
    if (markPending) {
      mark = out.size();
      markPending = false;
    }
  }

  std::string out;
  int want = 0;
  bool space = false;
  std::string prefix;
  bool markPending = false;
  std::size_t mark = std::string::npos;
};

// ---- Tags ----

enum class TagKind {
  kOther,
  kLineBreak,  // br
  kParagraph,  // blocks set off by an empty line
  kLine,       // blocks on lines of their own
  kCell,       // table cells: a space between neighbours
  kListItem,
  kList,
  kOrderedList,
  kPre,
  kLink,
  kImage,
  kHidden,     // content never shown
};

struct TagName {
  std::string_view name;
  TagKind kind;
};

constexpr TagName kTagKinds[] = {
    {"br", TagKind::kLineBreak},      {"p", TagKind::kParagraph},      {"h1", TagKind::kParagraph},
    {"h2", TagKind::kParagraph},      {"h3", TagKind::kParagraph},     {"h4", TagKind::kParagraph},
    {"h5", TagKind::kParagraph},      {"h6", TagKind::kParagraph},     {"blockquote", TagKind::kParagraph},
    {"hr", TagKind::kParagraph},      {"dl", TagKind::kParagraph},     {"div", TagKind::kLine},
    {"tr", TagKind::kLine},           {"table", TagKind::kLine},       {"dt", TagKind::kLine},
    {"dd", TagKind::kLine},           {"center", TagKind::kLine},      {"section", TagKind::kLine},
    {"article", TagKind::kLine},      {"header", TagKind::kLine},      {"footer", TagKind::kLine},
    {"nav", TagKind::kLine},          {"aside", TagKind::kLine},       {"main", TagKind::kLine},
    {"address", TagKind::kLine},      {"form", TagKind::kLine},        {"fieldset", TagKind::kLine},
    {"legend", TagKind::kLine},       {"figure", TagKind::kLine},      {"figcaption", TagKind::kLine},
    {"caption", TagKind::kLine},      {"details", TagKind::kLine},     {"summary", TagKind::kLine},
    {"td", TagKind::kCell},           {"th", TagKind::kCell},          {"li", TagKind::kListItem},
    {"ul", TagKind::kList},           {"menu", TagKind::kList},        {"ol", TagKind::kOrderedList},
    {"pre", TagKind::kPre},           {"a", TagKind::kLink},           {"img", TagKind::kImage},
    {"script", TagKind::kHidden},     {"style", TagKind::kHidden},     {"title", TagKind::kHidden},
    {"xml", TagKind::kHidden},        {"template", TagKind::kHidden},
};

TagKind KindOf(std::string_view name) {
  for (const TagName& tag : kTagKinds)
    if (tag.name == name) return tag.kind;
  return TagKind::kOther;
}

struct Tag {
  std::array<char, limits::kMaxHtmlTagName> name{};
  std::size_t nameLength = 0;  // 0 for names too long to be one we know
  bool selfClosing = false;
  std::string href;            // raw values, only for the tags that use them
  std::string alt;
  bool hasHref = false;

  std::string_view Name() const { return {name.data(), nameLength}; }
};

// Reads a tag from text[at], the first character of its name, to after its
// '>'. Returns npos for a tag that never ends.
std::size_t ReadTag(std::string_view text, std::size_t at, Tag& tag) {
  std::size_t i = at;
  bool tooLong = false;
  while (i < text.size() && !IsHtmlSpace(static_cast<unsigned char>(text[i])) && text[i] != '/' && text[i] != '>') {
    if (tag.nameLength < tag.name.size()) tag.name[tag.nameLength++] = AsciiLower(text[i]);
    else tooLong = true;
    ++i;
  }
  if (tooLong) tag.nameLength = 0;
  const TagKind kind = KindOf(tag.Name());

  while (i < text.size()) {
    const char c = text[i];
    if (c == '>') return i + 1;
    if (IsHtmlSpace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '/') {
      tag.selfClosing = i + 1 < text.size() && text[i + 1] == '>';
      ++i;
      continue;
    }
    tag.selfClosing = false;
    // An attribute name, at least one character (even a leading '=').
    const std::size_t nameStart = i++;
    while (i < text.size() && !IsHtmlSpace(static_cast<unsigned char>(text[i])) && text[i] != '/' &&
           text[i] != '>' && text[i] != '=')
      ++i;
    const std::string_view attribute = text.substr(nameStart, i - nameStart);
    std::size_t j = i;
    while (j < text.size() && IsHtmlSpace(static_cast<unsigned char>(text[j]))) ++j;
    if (j >= text.size() || text[j] != '=') continue;
    i = j + 1;
    while (i < text.size() && IsHtmlSpace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size()) break;
    std::string_view value;
    if (text[i] == '"' || text[i] == '\'') {
      const std::size_t close = text.find(text[i], i + 1);
      if (close == std::string_view::npos) return std::string_view::npos;
      value = text.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      const std::size_t start = i;
      while (i < text.size() && !IsHtmlSpace(static_cast<unsigned char>(text[i])) && text[i] != '>') ++i;
      value = text.substr(start, i - start);
    }
    if (value.size() > limits::kMaxHtmlAttribute) continue;
    if (kind == TagKind::kLink && EqualsAsciiNoCase(attribute, "href") && !tag.hasHref) {
      tag.href.assign(value);
      tag.hasHref = true;
    } else if (kind == TagKind::kImage && EqualsAsciiNoCase(attribute, "alt") && tag.alt.empty()) {
      tag.alt.assign(value);
    }
  }
  return std::string_view::npos;
}

// A link's text and target are the same when they differ only in the
// scheme, "mailto:" or a closing slash.
std::string NormalisedTarget(std::string_view text) {
  for (std::string_view scheme : {"mailto:", "tel:", "http://", "https://"}) {
    if (StartsWithIgnoreCase(text, scheme)) {
      text.remove_prefix(scheme.size());
      break;
    }
  }
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

class Renderer {
 public:
  std::string Run(std::string_view html) {
    std::size_t i = 0;
    while (i < html.size()) {
      const char c = html[i];
      if (c == '<') {
        i = Markup(html, i);
      } else if (c == '&') {
        char32_t ch = '&';
        const std::size_t length = ReadReference(html, i, false, ch);
        Character(length > 0 ? ch : U'&');
        i += length > 0 ? length : 1;
      } else if (c == '\r' && preDepth > 0) {
        // In preformatted text CR LF, CR and LF are each one line end.
        text.LineEnd();
        i += (i + 1 < html.size() && html[i + 1] == '\n') ? 2 : 1;
      } else {
        Byte(static_cast<unsigned char>(c));
        ++i;
      }
    }
    CloseLink();
    return text.Finish();
  }

 private:
  void Byte(unsigned char b) {
    if (b < 0x80) {
      Character(b);
    } else if (b == 0xA0 || b == 0xAD) {
      Character(charset::Cp1251ToUnicode(b));
    } else {
      text.Visible(static_cast<char>(b));
    }
  }

  void Character(char32_t ch) {
    if (ch == 0 || IsInvisible(ch)) return;
    if (IsHtmlSpace(ch)) {
      if (preDepth == 0) text.Space();
      else if (ch == '\n' || ch == '\r') text.LineEnd();
      else text.Visible(static_cast<char>(ch));
      return;
    }
    if (IsHardSpace(ch)) {
      text.HardSpace();
      return;
    }
    text.Visible(static_cast<char>(charset::UnicodeToCp1251(ch, '?')));
  }

  // Markup at html[at] ('<'); returns where the text goes on.
  std::size_t Markup(std::string_view html, std::size_t at) {
    const std::size_t n = html.size();
    const char next = at + 1 < n ? html[at + 1] : '\0';
    if (next == '!') {
      if (html.compare(at, 4, "<!--") == 0) {
        if (html.compare(at + 4, 1, ">") == 0) return at + 5;
        if (html.compare(at + 4, 2, "->") == 0) return at + 6;
        const std::size_t close = html.find("-->", at + 4);
        return close == std::string_view::npos ? n : close + 3;
      }
      return SkipPast(html, at + 2, '>');
    }
    if (next == '?') return SkipPast(html, at + 2, '>');
    if (next == '/') {
      if (at + 2 < n && IsAsciiAlpha(html[at + 2])) {
        Tag tag;
        const std::size_t end = ReadTag(html, at + 2, tag);
        if (end == std::string_view::npos) return n;  // never closed: dropped
        EndTag(KindOf(tag.Name()));
        return end;
      }
      return SkipPast(html, at + 2, '>');
    }
    if (IsAsciiAlpha(next)) {
      Tag tag;
      const std::size_t end = ReadTag(html, at + 1, tag);
      if (end == std::string_view::npos) return n;  // never closed: dropped
      return StartTag(html, tag, end);
    }
    Character('<');
    return at + 1;
  }

  static std::size_t SkipPast(std::string_view html, std::size_t from, char c) {
    const std::size_t found = html.find(c, from);
    return found == std::string_view::npos ? html.size() : found + 1;
  }

  // After <script> and its kind: everything up to the matching end tag.
  static std::size_t SkipHidden(std::string_view html, std::size_t from, std::string_view name) {
    for (std::size_t i = from;;) {
      const std::size_t open = html.find("</", i);
      if (open == std::string_view::npos) return html.size();
      const std::size_t after = open + 2 + name.size();
      if (after <= html.size() && EqualsAsciiNoCase(html.substr(open + 2, name.size()), name) &&
          (after == html.size() || IsHtmlSpace(static_cast<unsigned char>(html[after])) || html[after] == '>' ||
           html[after] == '/')) {
        return SkipPast(html, after, '>');
      }
      i = open + 2;
    }
  }

  std::size_t StartTag(std::string_view html, const Tag& tag, std::size_t end) {
    const TagKind kind = KindOf(tag.Name());
    switch (kind) {
      case TagKind::kLineBreak:
        text.LineEnd();
        break;
      case TagKind::kParagraph:
        text.Block(2);
        break;
      case TagKind::kLine:
        text.Block(1);
        break;
      case TagKind::kCell:
        text.Space();
        break;
      case TagKind::kList:
      case TagKind::kOrderedList:
        text.Block(listDepth == 0 ? 2 : 1);
        if (listDepth < lists.size()) lists[listDepth] = {kind == TagKind::kOrderedList, 0};
        ++listDepth;
        break;
      case TagKind::kListItem:
        StartListItem();
        break;
      case TagKind::kPre:
        text.Block(2);
        ++preDepth;
        // A line end right after <pre> is not part of the text.
        if (end < html.size() && html[end] == '\r') ++end;
        if (end < html.size() && html[end] == '\n') ++end;
        break;
      case TagKind::kLink:
        CloseLink();
        if (tag.hasHref) OpenLink(DecodeAttribute(tag.href, true));
        break;
      case TagKind::kImage:
        ShowAlt(DecodeAttribute(tag.alt, false));
        break;
      case TagKind::kHidden:
        // <script/> in XHTML mail hides nothing; skipping to an end tag
        // that never comes would lose the whole body.
        if (!tag.selfClosing) return SkipHidden(html, end, tag.Name());
        break;
      case TagKind::kOther:
        break;
    }
    return end;
  }

  void EndTag(TagKind kind) {
    switch (kind) {
      case TagKind::kLineBreak:  // </br> counts as <br>
        text.LineEnd();
        break;
      case TagKind::kParagraph:
      case TagKind::kPre:
        text.Block(2);
        if (kind == TagKind::kPre && preDepth > 0) --preDepth;
        break;
      case TagKind::kLine:
      case TagKind::kListItem:
        text.Block(1);
        break;
      case TagKind::kCell:
        text.Space();
        break;
      case TagKind::kList:
      case TagKind::kOrderedList:
        if (listDepth > 0) --listDepth;
        text.Block(listDepth == 0 ? 2 : 1);
        break;
      case TagKind::kLink:
        CloseLink();
        break;
      default:
        break;
    }
  }

  void StartListItem() {
    text.Block(1);
    std::string prefix;
    const std::size_t depth = std::min(listDepth, limits::kMaxHtmlListIndent);
    if (depth > 1) prefix.assign(2 * (depth - 1), ' ');
    if (listDepth > 0 && listDepth <= lists.size() && lists[listDepth - 1].ordered) {
      prefix += std::to_string(++lists[listDepth - 1].count);
      prefix += ". ";
    } else {
      prefix += "* ";
    }
    text.Prefix(std::move(prefix));
  }

  void ShowAlt(const std::string& alt) {
    for (char c : alt) {
      if (c == ' ') text.Space();
      else text.Visible(c);
    }
  }

  void OpenLink(std::string url) {
    if (url.empty() || url[0] == '#' || StartsWithIgnoreCase(url, "javascript:")) return;
    linkTarget = std::move(url);
    linkOpen = true;
    text.MarkNextText();
  }

  void CloseLink() {
    if (!linkOpen) return;
    linkOpen = false;
    const std::string_view shown = text.SinceMark();
    if (!shown.empty() && NormalisedTarget(shown) != NormalisedTarget(linkTarget)) {
      std::string addition;
      addition.reserve(linkTarget.size() + 3);
      addition.append(" (").append(linkTarget).append(")");
      text.AppendToLine(addition);
    }
    text.CancelMark();
  }

  struct ListLevel {
    bool ordered = false;
    unsigned count = 0;
  };

  PlainText text;
  std::size_t preDepth = 0;
  std::array<ListLevel, limits::kMaxHtmlListDepth> lists{};
  std::size_t listDepth = 0;  // may exceed the levels kept; deeper ones get bullets
  bool linkOpen = false;
  std::string linkTarget;
};

}  // namespace

std::string RenderHtmlAsText(std::string_view html) {
  Renderer renderer;
  return renderer.Run(html);
}

}  // namespace tavrel::mime
