// Host-script statements, one per line, in the host's manner:
//   Name(arg, ...)   a method call; a bare identifier argument is an
//                    out-parameter, named so its written value can be shown
//   Name = value     a property write
//   Name             a property read
// Values are double-quoted strings (\r \n \t \" \\ escapes) or integers.
// "//" starts a comment, a final ";" is allowed. Text is UTF-8 throughout;
// a line that is not a statement gives an error text, never an exception.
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

// The script form of a string: quoted, with the escapes above.
std::string QuoteString(std::string_view text);

}  // namespace tavrel::hostscript
