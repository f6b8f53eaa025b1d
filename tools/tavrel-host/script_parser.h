// Host-script statements, one per line, in the host's manner:
//   Name(arg, ...)   a method call; a bare identifier argument is an
//                    out-parameter, named so its written value can be shown
//   Name = value     a property write
//   Name             a property read
// Values are integers or strings written as the host's language writes them:
// a backslash is itself, "" inside a string is one quote, and "+" joins
// strings, also with the line-break constants Chars.LF, Chars.CR, Chars.Tab,
// Chars.FF, Chars.VTab, Chars.NBSp (Символы.ПС, .ВК, .Таб, .ПФ, .ВТаб, .НПП),
// names in any letter case. Integers joined by "+" are added. "//" starts a
// comment, a final ";" is allowed. Text is UTF-8 throughout; a line that is
// not a statement gives an error text, never an exception.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::hostscript {

struct Value {
  enum Kind { kString, kInteger, kOut };
  Kind kind = kString;
  std::string text;         // the string, or the out-parameter's name
  std::int32_t number = 0;  // kInteger
};

struct Statement {
  enum Kind { kEmpty, kCall, kSetProperty, kGetProperty };
  Kind kind = kEmpty;
  std::string name;
  std::vector<Value> arguments;  // kCall
  Value value;                   // kSetProperty
  int lineNumber = 0;            // 1-based
};

struct ParsedLine {
  bool ok = true;
  Statement statement;
  std::string error;  // when !ok
};

ParsedLine ParseLine(std::string_view line, int lineNumber);
// Every line of text, blank ones and comments included, as kEmpty.
std::vector<ParsedLine> ParseScript(std::string_view text);

// The script form of a string: quoted with doubled quotes, line breaks and
// tabs joined in as Chars constants.
std::string QuoteString(std::string_view text);

}  // namespace tavrel::hostscript
