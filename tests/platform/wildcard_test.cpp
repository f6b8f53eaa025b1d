// The name matcher behind the Linux directory search, as a table.
#include <gtest/gtest.h>

#include <string>

#include "charset/cp1251.h"
#include "platform/files.h"

namespace tavrel::platform {
namespace {

struct MatchCase {
  const char* pattern;  // UTF-8 here, windows-1251 when matched
  const char* name;
  bool matches;
};

const MatchCase kMatchCases[] = {
    // "*.*" and a final ".*" take names with and without a dot
    {"*.*", "README", true},
    {"*.*", "msg1A2B.tmp", true},
    {"*.*", ".", true},
    {"*.*", "..", true},
    {"*.*", "a.b.c", true},
    {"name.*", "name", true},
    {"name.*", "name.txt", true},
    {"name.*", "names", false},
    {"*", "", true},
    {"*", "anything at all", true},
    // the component's own temporary names
    {"msg*.tmp", "msg1A2B.tmp", true},
    {"msg*.tmp", "MSG1A2B.TMP", true},
    {"msg*.tmp", "mes1A2B.tmp", false},
    {"msg*.tmp", "msg1A2B.tmp.bak", false},
    {"msg*.tmp", "msg.tmp", true},
    {"mes*.tmp", "xmes1.tmp", false},
    // "?" is exactly one character
    {"?", "a", true},
    {"?", "", false},
    {"?", "ab", false},
    {"b.?", "b.c", true},
    {"b.?", "b.cc", false},
    {"??", "ab", true},
    // a star that must give characters back to what follows it
    {"*.txt", "a.txt.txt", true},
    {"*.txt", "a.txt.bak", false},
    {"a*b*c", "aXbYbZc", true},
    {"a*b*c", "aXbYbZ", false},
    {"*ab", "aab", true},
    {"**x", "yx", true},
    // no wildcard: the whole name, ASCII case folded
    {"header.msg", "header.msg", true},
    {"HEADER.MSG", "header.msg", true},
    {"header.msg", "header.ms", false},
    {"header", "header.msg", false},
    {"", "", true},
    {"", "a", false},
    // windows-1251 names: one byte per letter, so "?" takes one Cyrillic letter
    {"Письмо.txt", "Письмо.txt", true},
    {"П*.txt", "Письмо.txt", true},
    {"??????.txt", "Письмо.txt", true},
    {"?????.txt", "Письмо.txt", false},
    {"*.вложение", "файл.вложение", true},
    {"Письмо.txt", "Письма.txt", false},
};

TEST(WildcardMatch, Table) {
  for (const MatchCase& c : kMatchCases) {
    std::string pattern = charset::Utf8ToCp1251(c.pattern);
    std::string name = charset::Utf8ToCp1251(c.name);
    EXPECT_EQ(WildcardMatch(pattern, name), c.matches) << "pattern \"" << c.pattern << "\", name \"" << c.name << "\"";
  }
}

}  // namespace
}  // namespace tavrel::platform
