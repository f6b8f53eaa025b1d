// Boundary declarations and boundary lines, the bounded line source, and
// messages too malformed for a golden case: long lines, NUL bytes, nesting
// beyond the limit.
#include <gtest/gtest.h>

#include <random>

#include "mime/mime_engine.h"
#include "mime/parse_limits.h"
#include "mime/split_boundary.h"
#include "mime/split_line_source.h"
#include "parse_support.h"

namespace tavrel::mime::test {
namespace {

TEST(FindBoundary, DeclarationsTable) {
  struct Row {
    const char* block;
    bool found;
    const char* boundary;
  } rows[] = {
      {"Content-Type: multipart/mixed; boundary=\"a b\"\r\n", true, "a b"},
      {"Content-Type: multipart/mixed; boundary=abc\r\n", true, "abc"},
      {"content-type: Multipart/Mixed; BOUNDARY=AbC; charset=x\r\n", true, "AbC"},
      {"Content-Type: multipart/mixed;\r\n\tboundary=\"tab\"\r\n", true, "tab"},
      {"Content-Type: multipart/mixed;\r\n boundary=\"space\"\r\nX: y\r\n", true, "space"},
      {"Content-Type: text/plain; boundary=abc\r\n", false, ""},
      {"X-Content-Type: multipart/mixed; boundary=abc\r\n", false, ""},
      {"Content-Type: multipart/mixed\r\nX-Note: boundary=abc\r\n", false, ""},
      {"Content-Type: multipart/mixed; boundary=\"\"\r\n", false, ""},
      {"Content-Type: multipart/mixed; boundary*=''a%20b\r\n", true, "a b"},
      {"Content-Type: multipart/mixed;\r\n boundary*0=\"one-\";\r\n boundary*1=two\r\n", true, "one-two"},
      {"Content-Type: multipart/mixed; name=\"boundary=x\"; boundary=y\r\n", true, "y"},
  };
  for (const Row& row : rows) {
    std::string boundary;
    EXPECT_EQ(MimeEngine::FindBoundary(row.block, boundary), row.found) << row.block;
    if (row.found) {
      EXPECT_EQ(boundary, row.boundary) << row.block;
    }
  }
  std::string boundary;
  EXPECT_FALSE(MimeEngine::FindBoundary(
      "Content-Type: multipart/mixed; boundary=" + std::string(limits::kMaxBoundary + 1, 'x') + "\r\n",
      boundary));
}

TEST(MatchBoundaryLine, OnlyWholeBoundaryLines) {
  using detail::BoundaryLine;
  struct Row {
    const char* line;
    BoundaryLine kind;
  } rows[] = {
      {"--abc", BoundaryLine::kOpen},      {"--ABC", BoundaryLine::kOpen},
      {"--abc \t", BoundaryLine::kOpen},   {"--abc--", BoundaryLine::kClose},
      {"--abc-- ", BoundaryLine::kClose},  {"--abc_alt", BoundaryLine::kNone},
      {"--abc--x", BoundaryLine::kNone},   {"x--abc", BoundaryLine::kNone},
      {"-abc", BoundaryLine::kNone},       {"--ab", BoundaryLine::kNone},
  };
  for (const Row& row : rows) EXPECT_EQ(detail::MatchBoundaryLine(row.line, "abc"), row.kind) << row.line;
}

// However the file is cut into pieces, they join up to the file, no CR LF is
// split, and a piece never exceeds the limit.
TEST(LineSource, PiecesRejoinWithoutSplittingLineEnds) {
  Scratch scratch;
  std::mt19937 random(3);
  std::string content;
  for (int line = 0; line < 200; ++line) {
    const std::size_t length = random() % 3 == 0 ? random() % (3 * limits::kMaxLinePiece) : random() % 80;
    for (std::size_t i = 0; i < length; ++i) content += "ab\r\n\0"[random() % 5];
    content += "\r\n";
  }
  content += std::string(limits::kMaxLinePiece - 1, 'x') + "\r\n";  // CR LF across the cut
  content += "last line without end";
  const std::string path = scratch.Message(content);
  platform::File file;
  ASSERT_TRUE(file.Open(path, platform::File::Mode::Read));
  detail::LineSource source(file);
  detail::LinePiece piece;
  std::string joined;
  bool expectStart = true;
  while (source.Next(piece)) {
    EXPECT_LE(piece.text.size(), limits::kMaxLinePiece);
    EXPECT_EQ(piece.lineStart, expectStart);
    if (!piece.lineEnd) {
      EXPECT_FALSE(!piece.text.empty() && piece.text.back() == '\r' &&
                   content[joined.size() + piece.text.size()] == '\n');
    }
    joined.append(piece.text);
    const bool endsLine = joined.size() >= 2 && joined.compare(joined.size() - 2, 2, "\r\n") == 0;
    if (piece.lineEnd && joined.size() < content.size()) {
      EXPECT_TRUE(endsLine);
    }
    expectStart = piece.lineEnd;
  }
  EXPECT_EQ(joined, content);
}

std::string OnlyFile(const fs::path& dir) {
  std::string content;
  int count = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    content = ReadBytes(entry.path());
    ++count;
  }
  EXPECT_EQ(count, 1) << dir;
  return content;
}

TEST(MalformedMail, LongLinesAndNulBytesReachTheText) {
  Scratch scratch;
  const std::string longLine = std::string(5000, 'L') + "\r\n";
  const std::string withNul = std::string("before\0after\r\n", 14);
  const std::string message = "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                              "Content-Type: text/plain; charset=windows-1251\r\n"
                              "Content-Transfer-Encoding: 8bit\r\n\r\n" +
                              longLine + withNul + "--b--\r\n";
  MimeEngine engine;
  std::string folder = scratch.FolderArg();
  ASSERT_TRUE(engine.ParseMessageFile(scratch.Message(message), folder));
  EXPECT_EQ(OnlyFile(scratch.folder() / "Text"), longLine + withNul);
  EXPECT_TRUE(engine.parseOutcome.anomalies & kAnomalyLongLine);
  EXPECT_TRUE(engine.parseOutcome.anomalies & kAnomalyNulByte);
}

TEST(MalformedMail, Utf8TextKeepsWhatFollowsANul) {
  Scratch scratch;
  const std::string message = std::string("Content-Type: text/plain; charset=utf-8\r\n\r\n"
                                          "\xD0\x9F\0\xD1\x80\r\n", 51);
  MimeEngine engine;
  std::string folder = scratch.FolderArg();
  ASSERT_TRUE(engine.ParseMessageFile(scratch.Message(message), folder));
  EXPECT_EQ(OnlyFile(scratch.folder() / "Text"), "\xCF\xF0\r\n");
}

// 100 levels of nesting: the first 64 are split, the rest is one leaf that
// still holds the innermost text.
TEST(MalformedMail, NestingBeyondTheLimitIsOneLeaf) {
  Scratch scratch;
  const int depth = 100;
  std::string message = "Content-Type: multipart/mixed; boundary=b0\r\n\r\n";
  for (int i = 1; i < depth; ++i) {
    message += "--b" + std::to_string(i - 1) + "\r\nContent-Type: multipart/mixed; boundary=b" +
               std::to_string(i) + "\r\n\r\n";
  }
  message += "--b" + std::to_string(depth - 1) + "\r\nContent-Type: text/plain\r\n\r\ninnermost\r\n";
  for (int i = depth - 1; i >= 0; --i) message += "--b" + std::to_string(i) + "--\r\n";
  message += "--b0--\r\n";
  MimeEngine engine;
  std::string folder = scratch.FolderArg();
  ASSERT_TRUE(engine.ParseMessageFile(scratch.Message(message), folder));
  EXPECT_TRUE(engine.parseOutcome.anomalies & kAnomalyNestingTooDeep);
  EXPECT_EQ(engine.chunkCounter, 1u);
  ASSERT_EQ(engine.parseOutcome.textFiles.size(), 1u);
  EXPECT_NE(ReadBytes(engine.parseOutcome.textFiles[0]).find("innermost\r\n"), std::string::npos);
}

TEST(MalformedMail, MissingDelimiterIsNotedNotFatal) {
  Scratch scratch;
  MimeEngine engine;
  std::string folder = scratch.FolderArg();
  ASSERT_TRUE(engine.ParseMessageFile(
      scratch.Message("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\ncut off"), folder));
  EXPECT_TRUE(engine.parseOutcome.anomalies & kAnomalyMissingCloseDelimiter);
  EXPECT_EQ(OnlyFile(scratch.folder() / "Text"), "cut off");
}

TEST(ParseMessageFile, FailsOnlyOnFiles) {
  Scratch scratch;
  MimeEngine engine;
  std::string missingFolder = (scratch.root() / "absent" / "").string();
  EXPECT_FALSE(engine.ParseMessageFile(scratch.Message("Subject: x\r\n\r\nbody\r\n"), missingFolder));
  std::string folder = scratch.FolderArg();
  EXPECT_FALSE(engine.ParseMessageFile((scratch.root() / "no-such.eml").string(), folder));
  std::string bare = scratch.folder().string();  // no separator: one is appended
  MimeEngine second;
  EXPECT_TRUE(second.ParseMessageFile(scratch.Message("Subject: x\r\n\r\nbody\r\n"), bare));
  EXPECT_EQ(bare.back(), platform::kPathSeparator);
  EXPECT_TRUE(fs::exists(scratch.folder() / "header.msg"));
}

}  // namespace
}  // namespace tavrel::mime::test
