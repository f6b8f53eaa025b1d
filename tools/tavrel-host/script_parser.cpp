// The host-script parser: a hand-written scanner over one line.
#include "script_parser.h"

#include <limits>

namespace tavrel::hostscript {
namespace {

bool IsIdentifierStart(unsigned char c) {
  // Any byte of a multi-byte UTF-8 sequence counts, so Russian names work.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

bool IsIdentifierChar(unsigned char c) {
  return IsIdentifierStart(c) || (c >= '0' && c <= '9');
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  void SkipSpaces() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\r' || text_[pos_] == '\n'))
      ++pos_;
  }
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
  // A value: string, integer or (when outAllowed) a bare identifier.
  bool ParseValue(Value& out, bool outAllowed, std::string& error) {
    const char c = Peek();
    if (c == '"') return String(out, error);
    if (c == '-' || c == '+' || (c >= '0' && c <= '9')) return Integer(out, error);
    if (outAllowed && Identifier(out.text)) {
      out.kind = Value::kOut;
      return true;
    }
    error = "a string or an integer expected";
    return false;
  }

 private:
  bool String(Value& out, std::string& error) {
    ++pos_;  // the opening quote
    out.kind = Value::kString;
    out.text.clear();
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out.text.push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) break;
      switch (text_[pos_++]) {
        case 'r': out.text.push_back('\r'); break;
        case 'n': out.text.push_back('\n'); break;
        case 't': out.text.push_back('\t'); break;
        case '"': out.text.push_back('"'); break;
        case '\\': out.text.push_back('\\'); break;
        default:
          error = "unknown escape \\" + std::string(1, text_[pos_ - 1]);
          return false;
      }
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
      if (number > std::numeric_limits<std::int32_t>::max() + 1LL) {
        error = "integer out of range";
        return false;
      }
    }
    if (pos_ == start) {
      error = "digits expected";
      return false;
    }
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
  if (scan.AtEnd()) return result;
  if (!scan.Identifier(st.name)) return Fail("a property or method name expected", lineNumber);

  std::string error;
  if (scan.Accept('(')) {
    st.kind = Statement::kCall;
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
    start = end + 1;
  }
  return lines;
}

std::string QuoteString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace tavrel::hostscript
