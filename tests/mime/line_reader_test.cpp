// ReadLine over real files: line ends, NUL bytes, long lines, and lines that
// straddle the reader's read-ahead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/limits.h"
#include "mime/line_reader.h"
#include "mime/compose_support.h"

namespace tavrel::mime {
namespace {

using test::ScratchFolder;

std::vector<std::string> ReadLines(const std::string& path, std::int64_t from = 0) {
  platform::File file;
  EXPECT_TRUE(file.Open(path, platform::File::Mode::Read));
  if (from > 0) file.Seek(from);
  LineReader reader(file);
  std::vector<std::string> lines;
  std::string line;
  std::int64_t position = from;
  // A bound far above any case keeps a looping reader from hanging the test.
  for (int guard = 0; guard < 100000 && reader.ReadLine(line); ++guard) {
    position += static_cast<std::int64_t>(line.size());
    EXPECT_EQ(reader.Position(), position);
    lines.push_back(line);
  }
  EXPECT_TRUE(line.empty());
  EXPECT_FALSE(reader.ReadLine(line)) << "the end stays the end";
  return lines;
}

struct LineCase {
  const char* name;
  std::string input;
  std::vector<std::string> lines;
};

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

std::vector<LineCase> Cases() {
  const std::size_t k = kLineReadAhead;
  std::vector<LineCase> cases = {
      {"empty file", "", {}},
      {"two lines", "a\r\nb\r\n", {"a\r\n", "b\r\n"}},
      {"last line without CR LF", "a\r\nlast", {"a\r\n", "last"}},
      {"bare LF is content", "a\nb\r\nc\n", {"a\nb\r\n", "c\n"}},
      {"bare CR is content", "a\rb\r\r\n", {"a\rb\r\r\n"}},
      {"CR alone at the end", "x\r", {"x\r"}},
      {"empty lines", "\r\n\r\n", {"\r\n", "\r\n"}},
      {"NUL bytes", std::string("a\0b\r\n\0\r\nc", 9), {std::string("a\0b\r\n", 5), std::string("\0\r\n", 3), "c"}},
      {"998 bytes", Repeat('x', 998) + "\r\nz", {Repeat('x', 998) + "\r\n", "z"}},
      {"999 bytes", Repeat('x', 999) + "\r\ntail\r\n", {Repeat('x', 999) + "\r\n", "tail\r\n"}},
      {"line of three buffers", Repeat('y', 3 * k + 5) + "\r\n.\r\n", {Repeat('y', 3 * k + 5) + "\r\n", ".\r\n"}},
      {"long last line", Repeat('q', 2 * k + 1), {Repeat('q', 2 * k + 1)}},
  };
  // CR LF placed on every side of the read-ahead boundary, the split pair
  // (CR as the last byte read, LF as the first of the next read) among them.
  for (std::size_t n = k - 4; n <= k + 1; ++n) {
    cases.push_back({"straddling", Repeat('A', n) + "\r\nB\r\n", {Repeat('A', n) + "\r\n", "B\r\n"}});
  }
  // Many short lines, so line ends fall on every offset within a buffer.
  LineCase many{"many short lines", "", {}};
  for (int i = 0; i < 3000; ++i) {
    std::string line = Repeat('m', static_cast<std::size_t>(i % 7)) + "\r\n";
    many.input += line;
    many.lines.push_back(line);
  }
  cases.push_back(many);
  return cases;
}

TEST(LineReader, DeliversEveryLineWithItsCrLf) {
  ScratchFolder folder;
  for (const LineCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.File("lines.txt");
    ASSERT_TRUE(test::WriteAll(path, c.input));
    const std::vector<std::string> lines = ReadLines(path);
    ASSERT_EQ(lines.size(), c.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], c.lines[i]) << "line " << i;
  }
}

TEST(LineReader, StartsAtTheFilesPosition) {
  ScratchFolder folder;
  const std::string path = folder.File("lines.txt");
  ASSERT_TRUE(test::WriteAll(path, "skip\r\nfirst\r\nsecond"));
  EXPECT_EQ(ReadLines(path, 6), (std::vector<std::string>{"first\r\n", "second"}));
}

TEST(LineReader, RawReadContinuesAfterTheLastLine) {
  // Header lines by line, then the body in blocks: nothing read ahead is lost.
  ScratchFolder folder;
  const std::string path = folder.File("part.txt");
  const std::string body = Repeat('b', kLineReadAhead * 2 + 3);
  ASSERT_TRUE(test::WriteAll(path, "H: 1\r\n\r\n" + body));
  platform::File file;
  ASSERT_TRUE(file.Open(path, platform::File::Mode::Read));
  LineReader reader(file);
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "\r\n");
  std::string rest;
  char block[1000];
  for (long long got; (got = reader.Read(block, sizeof block)) > 0;) rest.append(block, static_cast<std::size_t>(got));
  EXPECT_EQ(rest, body);
  EXPECT_EQ(reader.Position(), static_cast<std::int64_t>(8 + body.size()));
  EXPECT_FALSE(reader.ReadLine(line));
}

TEST(LineReader, ClosedFileIsTheEnd) {
  platform::File file;
  LineReader reader(file);
  std::string line = "stale";
  EXPECT_FALSE(reader.ReadLine(line));
  EXPECT_TRUE(line.empty());
}

}  // namespace
}  // namespace tavrel::mime
