// Boundary declarations and boundary lines, the bounded line source, and
// messages too malformed for a golden case: long lines, NUL bytes, nesting
// beyond the limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "mime/mime_engine.h"
#include "mime/parse_limits.h"
#include "mime/split_boundary.h"
#include "mime/split_line_source.h"
#include "parse_support.h"

namespace tavrel::mime::test {
namespace {

// A boundary counts only as a parameter of a Content-Type field whose type is multipart. Field,
// type and parameter names match in any case, while the value keeps its case, as AbC shows. Folded
// lines, the percent-encoded form and numbered continuations all give the joined, decoded value,
// and an empty value counts as not found.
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
    // The output is compared only on success, so the table promises nothing about what a failed
    // search leaves in it.
    if (row.found) {
      EXPECT_EQ(boundary, row.boundary) << row.block;
    }
  }
  // One character past kMaxBoundary, the declaration is refused outright and not cut to fit.
  std::string boundary;
  EXPECT_FALSE(MimeEngine::FindBoundary(
      "Content-Type: multipart/mixed; boundary=" + std::string(limits::kMaxBoundary + 1, 'x') + "\r\n",
      boundary));
}

// Case is ignored, and blanks or tabs may follow, but nothing else may. That is what keeps
// "--abc_alt" from closing or opening "abc" when one boundary is the beginning of another.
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

TEST(MatchBoundaryLine, JunkAfterTheBoundary) {
  using detail::BoundaryLine;
  struct Row {
    const char* line;
    BoundaryLine kind;
  } rows[] = {
      {"--abc junk", BoundaryLine::kOpen},  {"--abc\tjunk", BoundaryLine::kOpen},
      {"--abc;x", BoundaryLine::kOpen},     {"--abc\"", BoundaryLine::kOpen},
      {"--abc-- junk", BoundaryLine::kClose}, {"--abc--;", BoundaryLine::kClose},
      {"--abc", BoundaryLine::kOpen},       {"--abc--", BoundaryLine::kClose},
      // What could go on as a longer boundary is not junk.
      {"--abc_alt", BoundaryLine::kNone},   {"--abc--x", BoundaryLine::kNone},
      {"--abc-x", BoundaryLine::kNone},     {"--abc=1", BoundaryLine::kNone},
      {"--abc.2 x", BoundaryLine::kNone},   {"x--abc junk", BoundaryLine::kNone},
  };
  for (const Row& row : rows) EXPECT_EQ(detail::MatchBoundaryLine(row.line, "abc", true), row.kind) << row.line;
}

// However the file is cut into pieces, they join up to the file, no CR LF is
// split, and a piece never exceeds the limit.
TEST(LineSource, PiecesRejoinWithoutSplittingLineEnds) {
  Scratch scratch;
  // The fixed seed gives the same content on every run, so a failure can be repeated.
  std::mt19937 random(3);
  std::string content;
  for (int line = 0; line < 200; ++line) {
    // About one line in three may run to nearly three times the piece limit and so needs several
    // cuts. The others stay under 80 characters.
    const std::size_t length = random() % 3 == 0 ? random() % (3 * limits::kMaxLinePiece) : random() % 80;
    // The index runs from 0 to 4 and picks a, b, CR, LF or NUL. Lone CRs and LFs therefore turn up
    // inside lines, where they must not count as line ends.
    for (std::size_t i = 0; i < length; ++i) content += "ab\r\n\0"[random() % 5];
    content += "\r\n";
  }
  // The x's fill all but one byte of a piece. The CR would still fit and the LF would not, so the
  // cut has to move in front of the CR.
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
    // A piece starts a line exactly when the piece before it ended one; the first piece of the
    // file starts a line too.
    EXPECT_EQ(piece.lineStart, expectStart);
    // The piece is not yet in joined, so the index is that of the byte right after the piece. A
    // piece that stops inside a line may end in CR only when that byte is not LF.
    if (!piece.lineEnd) {
      EXPECT_FALSE(!piece.text.empty() && piece.text.back() == '\r' &&
                   content[joined.size() + piece.text.size()] == '\n');
    }
    joined.append(piece.text);
    const bool endsLine = joined.size() >= 2 && joined.compare(joined.size() - 2, 2, "\r\n") == 0;
    // The last piece is exempt because the content ends without CR LF. Any earlier piece marked as
    // a line end must really finish with the pair, not with a lone CR or LF.
    if (piece.lineEnd && joined.size() < content.size()) {
      EXPECT_TRUE(endsLine);
    }
    expectStart = piece.lineEnd;
  }
  EXPECT_EQ(joined, content);
}

// A part's stream reaches the extraction in whatever blocks the splitter
// hands over; cut again there, it must give exactly the pieces a line
// source over the part's own file would, or decoding and header reading
// would change with the blocks.
TEST(PieceCutter, CutsAnyBlocksAsTheLineSourceCutsTheFile) {
  Scratch scratch;
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::string content;
    const int lines = 1 + static_cast<int>(random() % 60);
    for (int line = 0; line < lines; ++line) {
      std::size_t length = random() % 4 == 0 ? random() % (3 * limits::kMaxLinePiece) : random() % 80;
      // Gives lengths from two below the limit to one above it, so the CR LF that follows lands
      // just before, across and just after the cut.
      if (random() % 8 == 0) length = limits::kMaxLinePiece - 2 + random() % 4;  // around the cut
      for (std::size_t i = 0; i < length; ++i) content += "ab\r\n\0"[random() % 5];
      // About one line in ten gets no CR LF. It then runs into the next line or, as the last one,
      // leaves the content without a final line end.
      if (random() % 10 != 0) content += "\r\n";
    }
    platform::File file;
    ASSERT_TRUE(file.Open(scratch.Message(content), platform::File::Mode::Read));
    detail::LineSource source(file);
    std::vector<std::tuple<std::string, bool, bool>> want;
    detail::LinePiece piece;
    while (source.Next(piece)) want.emplace_back(std::string(piece.text), piece.lineStart, piece.lineEnd);

    std::vector<std::tuple<std::string, bool, bool>> got;
    auto take = [&](const detail::LinePiece& cut) {
      got.emplace_back(std::string(cut.text), cut.lineStart, cut.lineEnd);
      return true;
    };
    detail::PieceCutter cutter;
    for (std::size_t at = 0; at < content.size();) {
      // Blocks range from nothing to 19999 bytes. An empty block is fed as well and must change
      // nothing, and the short ones often part a CR from its LF.
      const std::size_t block = random() % 3 == 0 ? random() % 20000 : random() % 100;
      const std::size_t size = std::min(block, content.size() - at);
      ASSERT_TRUE(cutter.Feed(std::string_view(content).substr(at, size), take));
      at += size;
    }
    // Whatever the cutter still holds has to come out here, since it cannot know before the end of
    // the stream that no more bytes follow.
    ASSERT_TRUE(cutter.Finish(take));
    // The tuples carry both line flags, so pieces with the right text but a misplaced line start
    // or end fail too.
    EXPECT_EQ(got, want) << "round " << round;
  }
}

// Returns the content of the one file directly in dir. With no file or several the count check
// fails, and the caller gets an empty string or the content of the last file visited.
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

// A multipart's preamble is held back until its first boundary line: past
// the memory cap it waits in a file of the folder, which is gone afterwards
// whether the preamble was dropped or became the text.
TEST(MalformedMail, LongPreambleIsDroppedOrKeptWithoutATrace) {
  // Lines of 50 bytes are added until the preamble is larger than twice the memory cap, which
  // forces it out to the file.
  std::string preamble;
  while (preamble.size() <= 2 * limits::kMaxHeldPreamble) preamble += std::string(48, 'p') + "\r\n";
  const std::string head = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
  struct Row {
    const char* what;
    std::string message;
    std::string text;
    // The expected state of the boundary-not-found bit alone; other anomalies are masked out
    // before the comparison.
    std::uint32_t anomaly;
  } rows[] = {
      {"the boundary comes", head + preamble + "--b\r\n\r\nbody\r\n--b--\r\n", "body\r\n", 0},
      {"the boundary never comes", head + preamble + "--c\r\n\r\nbody\r\n",
       preamble + "--c\r\n\r\nbody\r\n", kAnomalyBoundaryNotFound},
  };
  for (const Row& row : rows) {
    Scratch scratch;
    MimeEngine engine;
    // Must be a variable, because the engine takes the folder by reference and appends a separator
    // when there is none.
    std::string folder = scratch.FolderArg();
    ASSERT_TRUE(engine.ParseMessageFile(scratch.Message(row.message), folder)) << row.what;
    EXPECT_EQ(OnlyFile(scratch.folder() / "Text"), row.text) << row.what;
    EXPECT_EQ(engine.parseOutcome.anomalies & kAnomalyBoundaryNotFound, row.anomaly) << row.what;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch.folder())) {
      names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted. Capitals sort before small letters,
    // which puts "Text" ahead of "header.msg". The exact list is what proves that the waiting file
    // is gone.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Text", "header.msg"})) << row.what;
  }
}

TEST(MalformedMail, LongLinesAndNulBytesReachTheText) {
  Scratch scratch;
  const std::string longLine = std::string(5000, 'L') + "\r\n";
  // The length is given because a string built from the bare literal would end at the NUL: 6 + 1 +
  // 5 characters and CR LF make 14.
  const std::string withNul = std::string("before\0after\r\n", 14);
  const std::string message = "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                              "Content-Type: text/plain; charset=windows-1251\r\n"
                              "Content-Transfer-Encoding: 8bit\r\n\r\n" +
                              longLine + withNul + "--b--\r\n";
  MimeEngine engine;
  std::string folder = scratch.FolderArg();
  ASSERT_TRUE(engine.ParseMessageFile(scratch.Message(message), folder));
  // The CR LF just before the closing boundary line is expected as part of the text and is not
  // taken off with the boundary.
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
  // Here the text is converted, and the NUL drops out while the letters on both sides survive: D0
  // 9F becomes CF and D1 80 becomes F0. The windows-1251 text of the test above keeps its NUL.
  EXPECT_EQ(OnlyFile(scratch.folder() / "Text"), "\xCF\xF0\r\n");
}

// 100 levels of nesting: the first 64 are split, the rest is one leaf that
// still holds the innermost text.
TEST(MalformedMail, NestingBeyondTheLimitIsOneLeaf) {
  Scratch scratch;
  const int depth = 100;
  std::string message = "Content-Type: multipart/mixed; boundary=b0\r\n\r\n";
  // Each round opens a part of boundary i - 1 and declares boundary i inside it, so the boundaries
  // run from b0 to b99, each one level deeper.
  for (int i = 1; i < depth; ++i) {
    message += "--b" + std::to_string(i - 1) + "\r\nContent-Type: multipart/mixed; boundary=b" +
               std::to_string(i) + "\r\n\r\n";
  }
  message += "--b" + std::to_string(depth - 1) + "\r\nContent-Type: text/plain\r\n\r\ninnermost\r\n";
  // Closes the levels from the innermost outwards, the reverse of the order in which they were
  // opened.
  for (int i = depth - 1; i >= 0; --i) message += "--b" + std::to_string(i) + "--\r\n";
  message += "--b0--\r\n";
  MimeEngine engine;
  std::string folder = scratch.FolderArg();
  ASSERT_TRUE(engine.ParseMessageFile(scratch.Message(message), folder));
  EXPECT_TRUE(engine.parseOutcome.anomalies & kAnomalyNestingTooDeep);
  // The levels below the limit must not be counted as parts of their own.
  EXPECT_EQ(engine.chunkCounter, 1u);
  ASSERT_EQ(engine.parseOutcome.textFiles.size(), 1u);
  // The leaf also holds the headers and boundary lines of the levels that were not split, so the
  // text is searched for and not compared.
  EXPECT_NE(ReadBytes(engine.parseOutcome.textFiles[0]).find("innermost\r\n"), std::string::npos);
}

TEST(MalformedMail, MissingDelimiterIsNotedNotFatal) {
  Scratch scratch;
  MimeEngine engine;
  std::string folder = scratch.FolderArg();
  // The message stops inside the part, with neither a line end nor a closing boundary. The parse
  // still succeeds, adds no line end to the text and reports the cut only as an anomaly.
  ASSERT_TRUE(engine.ParseMessageFile(
      scratch.Message("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\ncut off"), folder));
  EXPECT_TRUE(engine.parseOutcome.anomalies & kAnomalyMissingCloseDelimiter);
  EXPECT_EQ(OnlyFile(scratch.folder() / "Text"), "cut off");
}

// Covers the cases in which parsing returns false: a message folder that does not exist and a
// message file that cannot be read.
TEST(ParseMessageFile, FailsOnlyOnFiles) {
  Scratch scratch;
  MimeEngine engine;
  // Joining an empty name adds the trailing separator, so the path has the right form and fails
  // only because the folder is absent. The parser does not create it.
  std::string missingFolder = (scratch.root() / "absent" / "").string();
  EXPECT_FALSE(engine.ParseMessageFile(scratch.Message("Subject: x\r\n\r\nbody\r\n"), missingFolder));
  std::string folder = scratch.FolderArg();
  EXPECT_FALSE(engine.ParseMessageFile((scratch.root() / "no-such.eml").string(), folder));
  std::string bare = scratch.folder().string();  // no separator: one is appended
  // A new engine, so nothing the two failed calls left behind can affect this one.
  MimeEngine second;
  EXPECT_TRUE(second.ParseMessageFile(scratch.Message("Subject: x\r\n\r\nbody\r\n"), bare));
  EXPECT_EQ(bare.back(), platform::kPathSeparator);
  EXPECT_TRUE(fs::exists(scratch.folder() / "header.msg"));
}

}  // namespace
}  // namespace tavrel::mime::test
