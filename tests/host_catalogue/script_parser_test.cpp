// The host-script parser on its own: statements, values, escapes, errors.
#include "tavrel-host/script_parser.h"

#include <gtest/gtest.h>

namespace tavrel::hostscript {
namespace {

// Feeds script text to ParseLine and ParseScript and checks the statement kind, name, values and
// line number, or the error, that comes back. QuoteString is tested as the reverse of string
// parsing: what it prints must parse to the same text. No component is needed, and the tests share
// no state.
TEST(ScriptParser, StatementKinds) {
  struct Row {
    const char* line;
    Statement::Kind kind;
    const char* name;
  };
  // The form after the name decides the kind: nothing reads a property, parentheses call, and an
  // equals sign writes. Spaces, a closing semicolon, a comment and a trailing carriage return are
  // dropped, while the name keeps the script's own spelling and case.
  const Row rows[] = {
      {"", Statement::kEmpty, ""},
      {"   // only a comment", Statement::kEmpty, ""},
      {"Mode", Statement::kGetProperty, "Mode"},
      {"  Mode ;  // read it", Statement::kGetProperty, "Mode"},
      {"Disconnect()", Statement::kCall, "Disconnect"},
      {"ОТКЛЮЧИТЬСЯ ( ) ;", Statement::kCall, "ОТКЛЮЧИТЬСЯ"},
      {"TextMessage = \"Привет\"", Statement::kSetProperty, "TextMessage"},
      {"КодОшибки=5", Statement::kSetProperty, "КодОшибки"},
      {"Send()\r", Statement::kCall, "Send"},
  };
  for (const Row& row : rows) {
    // 7 is arbitrary; it must come back in the statement, for empty lines too.
    const ParsedLine parsed = ParseLine(row.line, 7);
    ASSERT_TRUE(parsed.ok) << row.line << ": " << parsed.error;
    EXPECT_EQ(parsed.statement.kind, row.kind) << row.line;
    EXPECT_EQ(parsed.statement.name, row.name) << row.line;
    EXPECT_EQ(parsed.statement.lineNumber, 7);
  }
}

TEST(ScriptParser, CallArgumentsOfEveryKind) {
  const ParsedLine parsed =
      ParseLine("GetAttachment(Folder, \"a,b // c\", -12, +3, 2147483647, -2147483648, Имя)", 1);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  const auto& args = parsed.statement.arguments;
  ASSERT_EQ(args.size(), 7u);
  // A bare name in a call is an out-parameter, and its text is the name itself.
  EXPECT_EQ(args[0].kind, Value::kOut);
  EXPECT_EQ(args[0].text, "Folder");
  EXPECT_EQ(args[1].kind, Value::kString);
  // Inside quotes a comma does not split arguments and two slashes do not start a comment.
  EXPECT_EQ(args[1].text, "a,b // c");
  EXPECT_EQ(args[2].kind, Value::kInteger);
  EXPECT_EQ(args[2].number, -12);
  EXPECT_EQ(args[3].number, 3);
  EXPECT_EQ(args[4].number, 2147483647);
  // Written as a difference because 2147483648 does not fit a 32-bit int, so the smallest value
  // cannot be spelled as one negated int literal.
  EXPECT_EQ(args[5].number, -2147483647 - 1);
  EXPECT_EQ(args[6].kind, Value::kOut);
  EXPECT_EQ(args[6].text, "Имя");
}

// Strings as the host writes them: a backslash is a backslash, "" a quote,
// line breaks joined in with the Chars constants in either language.
TEST(ScriptParser, StringsInTheHostsForm) {
  struct Row {
    const char* value;
    const char* text;
  };
  // Raw literals show each value just as a script holds it. A backslash before the closing quote
  // does not escape it, and four quotes give one: the outer pair delimits, the inner pair is a
  // doubled quote. An integer may be joined after a string, so "n = " + 5 gives "n = 5".
  const Row rows[] = {
      {R"("C:\temp\new.txt")", "C:\\temp\\new.txt"},
      {R"("\w\n\")", "\\w\\n\\"},
      {R"("Он сказал ""да""")", "Он сказал \"да\""},
      {R"("""")", "\""},
      {R"("")", ""},
      {R"("a" + Chars.LF + "b")", "a\nb"},
      {R"("a"+Символы.ПС+"b" + символы.вк + СИМВОЛЫ.ТАБ)", "a\nb\r\t"},
      {R"(chars.cr + CHARS.lf)", "\r\n"},
      {R"("Ёж " + Символы.НПП + "ёж")", "Ёж \xC2\xA0ёж"},
      {R"("n = " + 5)", "n = 5"},
      {R"("a // b" + "c")", "a // bc"},
  };
  for (const Row& row : rows) {
    // The added comment checks that the value ends where it should, even when the string itself
    // contains two slashes.
    const std::string line = std::string("TextMessage = ") + row.value + "  // comment";
    const ParsedLine parsed = ParseLine(line, 1);
    ASSERT_TRUE(parsed.ok) << row.value << ": " << parsed.error;
    EXPECT_EQ(parsed.statement.value.kind, Value::kString) << row.value;
    EXPECT_EQ(parsed.statement.value.text, row.text) << row.value;
    // What the tool prints reads back as the same text.
    const ParsedLine again = ParseLine("X = " + QuoteString(row.text), 1);
    ASSERT_TRUE(again.ok) << QuoteString(row.text) << ": " << again.error;
    EXPECT_EQ(again.statement.value.text, row.text) << QuoteString(row.text);
  }
  // Line breaks leave the quotes and become constants joined with plus signs. The three quotes
  // before b are the opening one and a doubled one; those after it are a doubled one and the
  // closing one.
  EXPECT_EQ(QuoteString("a\r\n\"b\""), R"("a" + Chars.CR + Chars.LF + """b""")");
  EXPECT_EQ(QuoteString(""), "\"\"");
}

TEST(ScriptParser, IntegersAdd) {
  // A sum makes one argument: 1 + 2 arrives as 3, and the sign in -1 + 1 belongs to the first
  // number.
  const ParsedLine parsed = ParseLine("CreateMessage(1 + 2, -1 + 1)", 1);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.statement.arguments[0].number, 3);
  EXPECT_EQ(parsed.statement.arguments[1].number, 0);
}

TEST(ScriptParser, MalformedLinesGiveErrors) {
  // Some rows sit just past accepted input: 2147483647 parses, but adding 1 or writing 2147483648
  // fails, and a number joined before a string fails though the reverse order works.
  const char* lines[] = {
      "\"text\"",                  // no name
      "Send(",                     // unclosed call
      "Send(1 2)",                 // missing comma
      "Send(1,)",                  // missing value
      "TextMessage = \"open",      // unterminated string
      "TextMessage = \"a\" +",     // nothing to join
      "TextMessage = 1 + \"a\"",   // a number and a string
      "TextMessage = Chars.Bell",  // no such constant
      "TextMessage = Tab.LF",      // not the Chars group
      "Create(2147483647 + 1)",    // a sum past 32 bits
      "TextMessage = \"a\" \"b\"",  // two strings without +
      "TextMessage = Folder",      // out-parameters only in calls
      "TextMessage =",             // no value
      "Mode Mode",                 // trailing text
      "Send() extra",
      "Create(2147483648)",        // does not fit 32 bits
      "Create(12abc)",
      "Create(-)",
  };
  for (const char* line : lines) {
    const ParsedLine parsed = ParseLine(line, 3);
    EXPECT_FALSE(parsed.ok) << line;
    // Only the presence of a message is required, not its wording.
    EXPECT_FALSE(parsed.error.empty()) << line;
  }
}

TEST(ScriptParser, ScriptKeepsLineNumbers) {
  const auto lines = ParseScript("// header\r\nMode\n\nSend()\nbad(\n");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].statement.kind, Statement::kEmpty);
  EXPECT_EQ(lines[1].statement.kind, Statement::kGetProperty);
  EXPECT_EQ(lines[3].statement.kind, Statement::kCall);
  EXPECT_EQ(lines[3].statement.lineNumber, 4);
  // A malformed line keeps its place and number in the result, and the lines before it are still
  // parsed.
  EXPECT_FALSE(lines[4].ok);
  EXPECT_EQ(lines[4].statement.lineNumber, 5);
}

}  // namespace
}  // namespace tavrel::hostscript
