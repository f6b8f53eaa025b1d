// ParseHeaderBlock: names, trimming, repeated fields, folded lines and the
// lines that stop the parse.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "mime/compose_support.h"
#include "mime/header_block.h"

namespace tavrel::mime {
namespace {

// Each row is a complete header block with the upper-casing switch, the expected return value and
// the fields that must be stored. One loop parses every row into a new map and checks both the
// result and the map. A refused row still lists fields, because the ones read before the stopping
// line have to survive.
struct HeaderCase {
  const char* name;
  std::string text;
  bool upper;
  bool result;
  // Keys appear as the parser stores them: upper-cased when the flag is set, otherwise as written.
  // Values of a repeated name are joined with ";".
  std::map<std::string, std::string> fields;
};

TEST(ParseHeaderBlock, Cases) {
  // Blanks at a fold depend on what the value already holds. In "A:", "  x ", " \t", "\t y  " the
  // value is still empty when "  x " arrives, so its leading blanks go and the end result is "x\t
  // y". After "R: a" and an empty "R:" the value is already "a;", so the fold "  b" keeps its two
  // blanks and gives "a;  b".
  const HeaderCase cases[] = {
      {"upper-cased name, trimmed value", "Subject:   Hello \t\r\n", true, true, {{"SUBJECT", "Hello"}}},
      {"names kept as written", "Subject: Hello\r\n", false, true, {{"Subject", "Hello"}}},
      {"blanks before the colon are no part of the name", "X-A \t: v\r\nSubject  :  s\r\n", true, true,
       {{"X-A", "v"}, {"SUBJECT", "s"}}},
      {"empty value", "Subject:\r\n", true, true, {{"SUBJECT", ""}}},
      {"value after the first colon", "Date: Tue, 05 Mar 2024 14:07:09\r\n", true, true,
       {{"DATE", "Tue, 05 Mar 2024 14:07:09"}}},
      {"repeated field joined in order", "Received: one \r\nX: y\r\nReceived:  two\r\n", true, true,
       {{"RECEIVED", "one;two"}, {"X", "y"}}},
      {"different case is one name when upper-cased", "to: a\r\nTO: b\r\n", true, true, {{"TO", "a;b"}}},
      {"different case is two names as written", "to: a\r\nTO: b\r\n", false, true, {{"to", "a"}, {"TO", "b"}}},
      {"space-folded line without colon", "Subject: first\r\n second part\r\nX: y\r\n", true, true,
       {{"SUBJECT", "first second part"}, {"X", "y"}}},
      {"TAB-folded parameter with colon", "Content-Type: multipart/mixed;\r\n\tboundary=\"a:b\"\r\n", true, true,
       {{"CONTENT-TYPE", "multipart/mixed;\tboundary=\"a:b\""}}},
      {"fold continues the latest value of a repeated name", "R: a\r\nR: b\r\n c\r\n", true, true, {{"R", "a;b c"}}},
      {"folds keep inner blanks and lose the outer ones", "A:\r\n  x \r\n \t\r\n\t y  \r\n", true, true,
       {{"A", "x\t y"}}},
      {"a fold of blanks alone adds nothing", "A: v\r\n \t \r\nB: w\r\n", true, true, {{"A", "v"}, {"B", "w"}}},
      {"a fold after an empty repeat", "R: a\r\nR:\r\n  b\r\n", true, true, {{"R", "a;  b"}}},
      {"text after the last CR LF ignored", "A: 1\r\nB: 2", true, true, {{"A", "1"}}},
      {"bare LF does not end a line", "A: 1\nB: 2\r\n", true, true, {{"A", "1\nB: 2"}}},
      {"line without colon stops, earlier fields stay", "A: 1\r\nnonsense\r\nB: 2\r\n", true, false, {{"A", "1"}}},
      {"empty line stops", "A: 1\r\n\r\nB: 2\r\n", true, false, {{"A", "1"}}},
      {"leading fold with nothing to continue", " lone\r\nA: 1\r\n", true, false, {}},
      {"Cyrillic name upper-cased", test::Cp("тема: x\r\n"), true, true, {{test::Cp("ТЕМА"), "x"}}},
      {"empty text", "", true, true, {}},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, since a map kept between rows would join repeated names across
    // cases.
    HeaderMap map;
    EXPECT_EQ(ParseHeaderBlock(c.text, map, c.upper), c.result);
    // Copying into a std::map sorts the fields, so the comparison does not depend on the order in
    // which HeaderMap iterates.
    const std::map<std::string, std::string> stored(map.begin(), map.end());
    EXPECT_EQ(stored, c.fields);
  }
}

}  // namespace
}  // namespace tavrel::mime
