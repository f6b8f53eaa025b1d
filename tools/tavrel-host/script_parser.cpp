// The host-script parser: a hand-written scanner over one line.
#include "script_parser.h"

#include <limits>
#include <string>
#include <vector>

namespace tavrel::hostscript {
namespace {

// Turns a host script into one ParsedLine per line, and text back into a host string expression.
// ParseScript splits the script and hands each line to ParseLine, which drives a Scanner over it:
// a name, then a call's arguments, an assignment or neither, then an optional semicolon. The
// Scanner's position is the state its steps share; only ParseValue moves it back. Errors travel as
// false with a message, which ParseLine turns into a failed line through Fail, so a bad line does
// not stop the ones after it.
bool IsIdentifierStart(unsigned char c) {
  // Any byte of a multi-byte UTF-8 sequence counts, so Russian names work.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

bool IsIdentifierChar(unsigned char c) {
  return IsIdentifierStart(c) || (c >= '0' && c <= '9');
}

// Lower case for comparing names as the host does: ASCII letters and the
// Cyrillic capitals of UTF-8 (А-Я, Ё).
std::string Folded(std::string_view name) {
  std::string out(name);
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto& c = reinterpret_cast<unsigned char&>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<unsigned char>(c + 32);
    } else if (i + 1 < out.size()) {
      auto& next = reinterpret_cast<unsigned char&>(out[i + 1]);
      // А-П keep the lead byte D0: П is D0 9F and becomes D0 BF. The lower case of Р-Я lies under
      // D1, so Р, which is D0 A0, becomes D1 80 and both bytes change.
      if (c == 0xD0 && next >= 0x90 && next <= 0x9F) {  // А-П
        next = static_cast<unsigned char>(next + 0x20);
      } else if (c == 0xD0 && next >= 0xA0 && next <= 0xAF) {  // Р-Я
        c = 0xD1;
        next = static_cast<unsigned char>(next - 0x20);
      } else if (c == 0xD0 && next == 0x81) {  // Ё
        c = 0xD1;
        next = 0x91;
      }
      if (c >= 0xC0) ++i;
    }
  }
  return out;
}

// The names are stored in lower case because CharsConstant compares them with Folded input; a
// capital here would never match.
struct CharsEntry {
  const char* english;
  const char* russian;
  const char* text;
};
constexpr CharsEntry kChars[] = {
    {"lf", "пс", "\n"},    {"cr", "вк", "\r"},         {"tab", "таб", "\t"},
    {"ff", "пф", "\f"},    {"vtab", "втаб", "\v"}, {"nbsp", "нпп", "\xC2\xA0"},
};

bool CharsConstant(std::string_view group, std::string_view member, std::string& text) {
  const std::string g = Folded(group);
  const std::string m = Folded(member);
  if (g != "chars" && g != "символы") return false;
  for (const CharsEntry& entry : kChars)
    if (m == entry.english || m == entry.russian) {
      text = entry.text;
      return true;
    }
  return false;
}

// Reads one line through a view, so the line's text must outlive it. Accept, Peek and Identifier
// skip blanks before they look, and leave the position after those blanks even when they find
// nothing.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  void SkipSpaces() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\r' || text_[pos_] == '\n'))
      ++pos_;
  }
  // A comment ends the line only where a token could start; two slashes inside quotes are consumed
  // by String first.
  bool AtEnd() {
    SkipSpaces();
    return pos_ >= text_.size() || text_.substr(pos_, 2) == "//";
  }
  bool Accept(char c) {
    SkipSpaces();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  char Peek() {
    SkipSpaces();
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  bool Identifier(std::string& out) {
    SkipSpaces();
    if (pos_ >= text_.size() || !IsIdentifierStart(static_cast<unsigned char>(text_[pos_])))
      return false;
    const std::size_t start = pos_;
    while (pos_ < text_.size() && IsIdentifierChar(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    out.assign(text_.substr(start, pos_ - start));
    return true;
  }
  // A value: a sum of terms, or (when outAllowed) a bare identifier.
  bool ParseValue(Value& out, bool outAllowed, std::string& error) {
    const std::size_t start = pos_;
    std::string name;
    // One look ahead tells an out variable from a constant: x followed by a comma is kOut, while
    // Chars followed by a point goes back to start and is read by Term.
    if (outAllowed && Identifier(name) && Peek() != '.') {
      out.kind = Value::kOut;
      out.text = name;
      return true;
    }
    pos_ = start;
    if (!Term(out, error)) return false;
    // Bounded by the line's length: each term takes at least one character.
    while (Accept('+')) {
      Value next;
      if (!Term(next, error)) return false;
      if (out.kind == Value::kInteger && next.kind == Value::kInteger) {
        const long long sum = static_cast<long long>(out.number) + next.number;
        if (sum > std::numeric_limits<std::int32_t>::max() ||
            sum < std::numeric_limits<std::int32_t>::min()) {
          error = "integer out of range";
          return false;
        }
        out.number = static_cast<std::int32_t>(sum);
      } else if (out.kind == Value::kString) {
        // The left side decides, term by term: "a" + 1 + 2 gives a12, while 1 + 2 + "a" fails
        // because the left side is then the number 3.
        out.text += next.kind == Value::kString ? next.text : std::to_string(next.number);
      } else {
        error = "a string cannot be added to a number";
        return false;
      }
    }
    return true;
  }

 private:
  // A string, an integer or a Chars constant.
  bool Term(Value& out, std::string& error) {
    const char c = Peek();
    if (c == '"') return String(out, error);
    if (c == '-' || c == '+' || (c >= '0' && c <= '9')) return Integer(out, error);
    std::string group;
    if (!Identifier(group)) {
      error = "a string or an integer expected";
      return false;
    }
    std::string member;
    if (!Accept('.') || !Identifier(member)) {
      error = "a string or an integer expected, not " + group;
      return false;
    }
    out.kind = Value::kString;
    if (CharsConstant(group, member, out.text)) return true;
    error = "unknown constant " + group + "." + member;
    return false;
  }

  bool String(Value& out, std::string& error) {
    ++pos_;  // the opening quote
    out.kind = Value::kString;
    out.text.clear();
    // Two quotes in a row stand for one, so "a""b" gives a"b; a single quote ends the string.
    // ParseScript cuts at LF, so a string cannot run on into the next line.
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c != '"') {
        out.text.push_back(c);
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == '"') {
        out.text.push_back('"');
        ++pos_;
        continue;
      }
      return true;
    }
    error = "unterminated string";
    return false;
  }
  bool Integer(Value& out, std::string& error) {
    bool negative = false;
    if (text_[pos_] == '-' || text_[pos_] == '+') negative = text_[pos_++] == '-';
    long long number = 0;
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      number = number * 10 + (text_[pos_++] - '0');
      // Checked at each digit, so a long run of digits cannot overflow number. One more than the
      // maximum passes here because -2147483648 is valid; without the minus, 2147483648 is refused
      // below.
      if (number > std::numeric_limits<std::int32_t>::max() + 1LL) {
        error = "integer out of range";
        return false;
      }
    }
    if (pos_ == start) {
      error = "digits expected";
      return false;
    }
    // Refuses 12ab here, instead of taking 12 and leaving ab to a less exact message.
    if (pos_ < text_.size() && IsIdentifierChar(static_cast<unsigned char>(text_[pos_]))) {
      error = "not an integer";
      return false;
    }
    if (negative) number = -number;
    if (number > std::numeric_limits<std::int32_t>::max()) {
      error = "integer out of range";
      return false;
    }
    out.kind = Value::kInteger;
    out.number = static_cast<std::int32_t>(number);
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

ParsedLine Fail(std::string error, int lineNumber) {
  ParsedLine result;
  result.ok = false;
  result.error = std::move(error);
  result.statement.lineNumber = lineNumber;
  return result;
}

}  // namespace

ParsedLine ParseLine(std::string_view line, int lineNumber) {
  ParsedLine result;
  Statement& st = result.statement;
  st.lineNumber = lineNumber;
  Scanner scan(line);
  // A blank or comment line comes back with an empty name and no error text.
  if (scan.AtEnd()) return result;
  if (!scan.Identifier(st.name)) return Fail("a property or method name expected", lineNumber);

  std::string error;
  if (scan.Accept('(')) {
    st.kind = Statement::kCall;
    // Empty parentheses are taken here because ParseValue needs a value; for the same reason a
    // comma right before the closing parenthesis fails.
    if (!scan.Accept(')')) {
      for (;;) {
        Value value;
        if (!scan.ParseValue(value, true, error)) return Fail(error, lineNumber);
        st.arguments.push_back(std::move(value));
        if (scan.Accept(')')) break;
        if (!scan.Accept(',')) return Fail("\",\" or \")\" expected", lineNumber);
      }
    }
  } else if (scan.Accept('=')) {
    st.kind = Statement::kSetProperty;
    if (!scan.ParseValue(st.value, false, error)) return Fail(error, lineNumber);
  } else {
    st.kind = Statement::kGetProperty;
  }
  // The semicolon may be missing, so the result is not looked at; a second statement after it is
  // refused by the next check.
  scan.Accept(';');
  if (!scan.AtEnd()) return Fail("unexpected text after the statement", lineNumber);
  return result;
}

std::vector<ParsedLine> ParseScript(std::string_view text) {
  std::vector<ParsedLine> lines;
  int number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(ParseLine(text.substr(start, end - start), ++number));
    // A final LF adds no empty entry, while blank lines in between do get one, so the numbers
    // match the script's lines. The CR of a CR LF end stays in the line, where the Scanner skips
    // it as a blank.
    start = end + 1;
  }
  return lines;
}

std::string QuoteString(std::string_view text) {
  std::vector<std::string> pieces;
  std::string run;
  bool inRun = false;
  // LF, CR and tab become constants between quoted runs and quotes are doubled, so that ParseValue
  // can read the result back: a, LF, b gives "a" + Chars.LF + "b".
  for (char c : text) {
    const char* name = c == '\n' ? "Chars.LF" : c == '\r' ? "Chars.CR" : c == '\t' ? "Chars.Tab" : nullptr;
    if (name) {
      if (inRun) pieces.push_back("\"" + run + "\"");
      run.clear();
      inRun = false;
      pieces.emplace_back(name);
      continue;
    }
    inRun = true;
    run.push_back(c);
    if (c == '"') run.push_back('"');
  }
  // An empty text has made no pieces and still has to give a pair of quotes.
  if (inRun || pieces.empty()) pieces.push_back("\"" + run + "\"");
  std::string out;
  for (const std::string& piece : pieces) out += (out.empty() ? "" : " + ") + piece;
  return out;
}

}  // namespace tavrel::hostscript
