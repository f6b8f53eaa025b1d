// The streaming pieces of the transport, each table row run whole, one byte
// at a time and in 1,000-byte pieces, so no result depends on where the
// input was cut.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "transport/crlf_filter.h"
#include "transport/dot_stuffer.h"
#include "transport/limits.h"
#include "transport/message_data.h"
#include "transport/reply_assembler.h"
#include "transport/retrieval_decoder.h"

namespace tavrel::transport {
namespace {

std::vector<std::string> Cut(const std::string& input, std::size_t size) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < input.size(); at += size) pieces.push_back(input.substr(at, size));
  return pieces;
}

const std::size_t kCuts[] = {std::string::npos, 1, 2, 3, 1000};

std::vector<std::string> CutAs(const std::string& input, std::size_t size) {
  return size == std::string::npos ? std::vector<std::string>{input} : Cut(input, size);
}

struct Row {
  std::string input;
  std::string expected;
};

TEST(MessageDataEncoderTest, StuffsNormalisesAndEnds) {
  const std::string longLine(1500, 'x');
  const Row rows[] = {
      {"", "\r\n.\r\n"},
      {"a\r\n", "a\r\n\r\n.\r\n"},
      {".\r\n", "..\r\n\r\n.\r\n"},
      {"a\r\n.\r\nb", "a\r\n..\r\nb\r\n.\r\n"},
      {"..x\r\n", "...x\r\n\r\n.\r\n"},
      {"a.b\r\n.c", "a.b\r\n..c\r\n.\r\n"},
      {"x\r\n" + longLine + "\r\n.end", "x\r\n" + longLine + "\r\n..end\r\n.\r\n"},
      // Bare line ends become CR LF before stuffing, so "\n." is a line start.
      {"a\n.b", "a\r\n..b\r\n.\r\n"},
      {"a\r.b", "a\r\n..b\r\n.\r\n"},
      {"a\r", "a\r\n\r\n.\r\n"},
      {"\r\r\n", "\r\n\r\n\r\n.\r\n"},
      {"a\n\r\n", "a\r\n\r\n\r\n.\r\n"},
  };
  for (const Row& row : rows) {
    for (const std::size_t cut : kCuts) {
      MessageDataEncoder encoder;
      std::string out;
      for (const std::string& piece : CutAs(row.input, cut)) encoder.Feed(piece, out);
      encoder.Finish(out);
      EXPECT_EQ(out, row.expected) << "input " << testing::PrintToString(row.input) << " cut " << cut;
    }
  }
}

// The line-end filter copies runs found with memchr; a byte-at-a-time model
// of the rule must agree with it on any mix of CR, LF and text, cut anywhere.
TEST(CrLfFilterTest, AgreesWithAByteByByteModelAtEveryCut) {
  auto model = [](const std::string& in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
      if (in[i] == '\r') {
        out += "\r\n";
        if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
      } else if (in[i] == '\n') {
        out += "\r\n";
      } else {
        out += in[i];
      }
    }
    return out;
  };
  std::uint32_t seed = 12345;
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  const char alphabet[] = {'\r', '\n', 'a', '.', ' '};
  for (int round = 0; round < 400; ++round) {
    std::string input;
    const std::size_t length = next() % 40;
    for (std::size_t i = 0; i < length; ++i) input += alphabet[next() % 5];
    const std::string expected = model(input);
    for (std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                            std::string::npos}) {
      CrLfFilter filter;
      std::string out;
      for (const std::string& piece : CutAs(input, cut)) filter.Feed(piece, out);
      filter.Feed("", out);
      filter.Finish(out);
      EXPECT_EQ(out, expected) << testing::PrintToString(input) << " cut " << cut;
    }
  }
}

TEST(DotStufferTest, PeriodLedLineAcrossPiecesIsStuffedOnce) {
  // The line starts in the first piece and its period opens the second one.
  std::string file(detail::kFilePieceBytes - 1, 'a');
  file += "\r\n.line\r\n";
  DotStuffer stuffer;
  std::string out;
  for (const std::string& piece : Cut(file, detail::kFilePieceBytes)) stuffer.Feed(piece, out);
  EXPECT_EQ(out, std::string(detail::kFilePieceBytes - 1, 'a') + "\r\n..line\r\n");

  // A period in the middle of a line at a piece boundary is no line start.
  std::string mid(detail::kFilePieceBytes, 'b');
  mid += ".x";
  stuffer.Reset();
  out.clear();
  for (const std::string& piece : Cut(mid, detail::kFilePieceBytes)) stuffer.Feed(piece, out);
  EXPECT_EQ(out, mid);
}

TEST(DotStufferTest, BareLineEndsAloneDoNotStartLines) {
  // Alone, the stuffer only knows CR LF; the chain normalises first.
  DotStuffer stuffer;
  std::string out;
  stuffer.Feed("a\n.b\r.c", out);
  EXPECT_EQ(out, "a\n.b\r.c");
}

TEST(RetrievalDecoderTest, UnstuffsAndStopsAtEndLine) {
  const Row rows[] = {
      {".\r\n", ""},
      {"a\r\n.\r\n", "a\r\n"},
      {"..\r\n.\r\n", ".\r\n"},
      {"..signature\r\n.\r\n", ".signature\r\n"},
      {"...\r\n.\r\n", "..\r\n"},
      {"a.b\r\n.\r\n", "a.b\r\n"},
      {"-ERR inside\r\n.\r\n", "-ERR inside\r\n"},
      {".x\r\n.\r\n", "x\r\n"},
      {"\r\n.\r\n", "\r\n"},
      // ".\r" not followed by LF is an ordinary stuffed line.
      {".\rx\r\n.\r\n", "\rx\r\n"},
      {".\r\r\n.\r\n", "\r\r\n"},
      // A bare LF does not begin a line.
      {"a\n.\r\nb\r\n.\r\n", "a\n.\r\nb\r\n"},
      {"a\r\r\n.\r\n", "a\r\r\n"},
      // Runs of plain lines between stuffed ones.
      {"a\r\nb\r\nc\r\n..d\r\ne\r\nf\r\n.\r\n", "a\r\nb\r\nc\r\n.d\r\ne\r\nf\r\n"},
  };
  for (const Row& row : rows) {
    for (const std::size_t cut : kCuts) {
      RetrievalDecoder decoder;
      std::string out;
      for (const std::string& piece : CutAs(row.input, cut)) {
        EXPECT_EQ(decoder.Feed(piece, out), piece.size());
      }
      EXPECT_TRUE(decoder.Finished()) << testing::PrintToString(row.input) << " cut " << cut;
      EXPECT_EQ(out, row.expected) << testing::PrintToString(row.input) << " cut " << cut;
    }
  }
}

// The decoder copies runs of lines whole; a line-by-line reading of the same
// rule must agree with it on any text of periods, CRs, LFs and letters, cut
// anywhere, including where it stops.
TEST(RetrievalDecoderTest, AgreesWithALineByLineReading) {
  auto reference = [](const std::string& input, std::size_t& consumed) {
    std::string out;
    std::size_t at = 0;
    for (;;) {
      const std::size_t crlf = input.find("\r\n", at);
      const std::size_t lineEnd = crlf == std::string::npos ? input.size() : crlf + 2;
      std::string line = input.substr(at, lineEnd - at);
      if (line == ".\r\n") {
        consumed = lineEnd;
        return out;
      }
      if (!line.empty() && line[0] == '.') line.erase(0, 1);
      out += line;
      if (crlf == std::string::npos) {
        consumed = input.size();
        return out;
      }
      at = lineEnd;
    }
  };
  std::uint32_t state = 12345;
  auto next = [&state](std::uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % n;
  };
  const char alphabet[] = {'.', '\r', '\n', 'a', '\r', '\n'};
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    const std::uint32_t length = next(80);
    for (std::uint32_t i = 0; i < length; ++i) input.push_back(alphabet[next(sizeof alphabet)]);
    if (next(2) == 0) input += "\r\n.\r\ntail";
    std::size_t expectedTaken = 0;
    const std::string expected = reference(input, expectedTaken);
    RetrievalDecoder decoder;
    std::string out;
    std::size_t taken = 0;
    while (taken < input.size() && !decoder.Finished()) {
      const std::size_t piece = 1 + next(12);
      taken += decoder.Feed(std::string_view(input).substr(taken, piece), out);
    }
    const bool ended = input.rfind(".\r\n", 0) == 0 || input.find("\r\n.\r\n") != std::string::npos;
    ASSERT_EQ(decoder.Finished(), ended) << testing::PrintToString(input);
    ASSERT_EQ(taken, expectedTaken) << testing::PrintToString(input);
    if (ended) {
      ASSERT_EQ(out, expected) << testing::PrintToString(input);
    } else {
      // An unfinished text may end in a held "." or ".\r".
      ASSERT_EQ(expected.substr(0, out.size()), out) << testing::PrintToString(input);
      ASSERT_LE(expected.size() - out.size(), 1u) << testing::PrintToString(input);
    }
  }
}

TEST(RetrievalDecoderTest, LeavesWhatFollowsTheEndLine) {
  RetrievalDecoder decoder;
  std::string out;
  const std::string input = "a\r\n.\r\n+OK next\r\n";
  EXPECT_EQ(decoder.Feed(input, out), 6u);
  EXPECT_EQ(out, "a\r\n");
  EXPECT_EQ(decoder.Feed("more", out), 0u);
}

TEST(RetrievalDecoderTest, UnfinishedWithoutEndLine) {
  for (const std::string input : {"a\r\n", "a\r\n.", "a\r\n.\r", "a\r\n..\r\n", "a.\r\n"}) {
    RetrievalDecoder decoder;
    std::string out;
    decoder.Feed(input, out);
    EXPECT_FALSE(decoder.Finished()) << testing::PrintToString(input);
  }
}

struct ReplyRow {
  ReplyKind kind;
  std::string input;
  std::string reply;  // empty: incomplete
};

TEST(ReplyAssemblerTest, CollectsOneWholeReply) {
  const ReplyRow rows[] = {
      {ReplyKind::Smtp, "220 mail ready\r\n", "220 mail ready\r\n"},
      {ReplyKind::Smtp, "250-first\r\n250 last\r\n", "250-first\r\n250 last\r\n"},
      {ReplyKind::Smtp, "250-a\r\n250-b\r\n250 c\r\n354 next\r\n", "250-a\r\n250-b\r\n250 c\r\n"},
      {ReplyKind::Smtp, "250\r\n", "250\r\n"},
      {ReplyKind::Smtp, "25\r\n", "25\r\n"},
      {ReplyKind::Smtp, "250-first\r\n", ""},
      {ReplyKind::Smtp, "220 no end", ""},
      {ReplyKind::Smtp, "220 lone\n", ""},
      {ReplyKind::Smtp, "220 a\rb\r\n", "220 a\rb\r\n"},
      {ReplyKind::Pop3Status, "+OK 2 octets\r\nab\r\n.\r\n", "+OK 2 octets\r\n"},
      {ReplyKind::Pop3Status, "+OK-x\r\n", "+OK-x\r\n"},
      {ReplyKind::Pop3Status, "-ERR no\r\n", "-ERR no\r\n"},
      {ReplyKind::Pop3Status, "+OK", ""},
  };
  for (const ReplyRow& row : rows) {
    for (const std::size_t cut : kCuts) {
      ReplyAssembler assembler(row.kind);
      std::size_t taken = 0;
      for (const std::string& piece : CutAs(row.input, cut)) taken += assembler.Feed(piece);
      EXPECT_EQ(assembler.Complete(), !row.reply.empty()) << testing::PrintToString(row.input);
      if (!row.reply.empty()) {
        EXPECT_EQ(assembler.Text(), row.reply) << " cut " << cut;
        EXPECT_EQ(taken, row.reply.size());
      }
    }
  }
}

TEST(ReplyAssemblerTest, StopsAtTheCap) {
  const std::string atCap = std::string(detail::kMaxReplyBytes - 2, 'x') + "\r\n";
  ReplyAssembler fits(ReplyKind::Smtp);
  fits.Feed(atCap);
  EXPECT_TRUE(fits.Complete());

  // Lines that keep the reply open past the cap.
  std::string endless;
  while (endless.size() <= detail::kMaxReplyBytes) endless += "250-more\r\n";
  endless += "250 end\r\n";
  ReplyAssembler over(ReplyKind::Smtp);
  const std::size_t taken = over.Feed(endless);
  EXPECT_TRUE(over.Overflowed());
  EXPECT_FALSE(over.Complete());
  EXPECT_EQ(taken, detail::kMaxReplyBytes);
  EXPECT_EQ(over.Feed("250 end\r\n"), 0u);
}

}  // namespace
}  // namespace tavrel::transport
