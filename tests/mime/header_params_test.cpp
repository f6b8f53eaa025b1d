// The parameter reader, the header-line test and the stages that end a
// file at its boundary or name it after its header. Stages are fed whole
// and one byte at a time: the result must not depend on the cuts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/extract_stages.h"
#include "mime/header_params.h"
#include "mime/split_parts.h"

namespace tavrel::mime::test {
namespace {

// Tables check how a header value is split into a token and parameters, and which lines count as
// header lines or as skippable junk. The stage tests then push bytes through a stage into a
// Collect sink and compare what comes out. Each stage gets the input in one Write and, with a new
// stage and sink, in single-byte Writes, followed by one Finish. A stage therefore has to carry
// its state across calls and settle any undecided bytes at Finish.
TEST(HeaderParams, ValuesTable) {
  struct Row {
    const char* value;
    // The token is expected in lower case, so "Text/Plain" gives "text/plain", while the parameter
    // value "KOI8-R" keeps its case.
    const char* token;
    const char* key;
    // A parameter without "=" counts as absent, as in "text/plain; name", but one whose quote is
    // never closed is found with the text up to the end.
    bool found;
    const char* text;  // windows-1251
  } rows[] = {
      {"text/plain; charset=\"koi8-r\"", "text/plain", "charset", true, "koi8-r"},
      {"Text/Plain;\r\n charset=KOI8-R", "text/plain", "charset", true, "KOI8-R"},
      {"text/plain; charset*0=koi8; charset*1=-r", "text/plain", "charset", true, "koi8-r"},
      {"multipart/mixed; boundary*=''%3D_a%20b", "multipart/mixed", "boundary", true, "=_a b"},
      {"multipart/mixed; boundary=\"a;b\"; x=1", "multipart/mixed", "boundary", true, "a;b"},
      // A mailer that leaves out the ";" still gives its parameter.
      {"multipart/mixed boundary=abc", "multipart/mixed", "boundary", true, "abc"},
      // An escaped quote is unescaped, then dropped with every other quote.
      {"attachment; filename=\"a\\\"b.txt\"", "attachment", "filename", true, "ab.txt"},
      {"attachment; filename*=utf-8''%D0%90.txt", "attachment", "filename", true, "\xC0.txt"},
      {"attachment; filename*0*=utf-8''%D0%90; filename*1=.txt", "attachment", "filename", true, "\xC0.txt"},
      {"attachment; filename=\"=?utf-8?B?0JA=?=.txt\"", "attachment", "filename", true, "\xC0.txt"},
      // A gap in the sections ends them.
      {"attachment; filename*0=a; filename*2=c", "attachment", "filename", true, "a"},
      {"inline", "inline", "filename", false, ""},
      {"", "", "name", false, ""},
      {"; name=x", "", "name", true, "x"},
      {"text/plain; name", "text/plain", "name", false, ""},
      {"text/plain; name=\"unclosed", "text/plain", "name", true, "unclosed"},
  };
  for (const Row& row : rows) {
    const HeaderValue value = ParseHeaderValue(row.value);
    EXPECT_EQ(value.token, row.token) << row.value;
    std::string text;
    EXPECT_EQ(ParamText(value, row.key, text), row.found) << row.value;
    // The text is compared only for a parameter that was found; what ParamText leaves in it
    // otherwise is not fixed by this test.
    if (row.found) {
      EXPECT_EQ(text, row.text) << row.value;
    }
  }
}

TEST(HeaderParams, HeaderLinesTable) {
  struct Row {
    const char* line;
    // Blanks may stand between the name and the colon but not inside the name. An mbox "From "
    // line does contain colons, in its time, yet the text before the first one has blanks in it,
    // so it is no header line.
    bool header;
  } rows[] = {
      {"Subject: x\r\n", true},   {"X-A.b_c~!: x\r\n", true}, {" folded\r\n", true},
      {"\tfolded\r\n", true},     {"Subject : x\r\n", true},  {"Subject \t :x\r\n", true},
      {"no colon\r\n", false},    {"two words: x\r\n", false}, {":empty name\r\n", false},
      {"--boundary\r\n", false},  {"\xD0\xE0\xE7: x\r\n", false},
      {"Subject:\r\n", true},     {"\r\n", false},
      {"From sender@example.org Sat Jan  3 01:05:34 2026\r\n", false},
  };
  for (const Row& row : rows) EXPECT_EQ(detail::IsHeaderLine(row.line), row.header) << row.line;
}

// What readers skip before the first field of a message.
TEST(HeaderParams, LeadingJunkLines) {
  struct Row {
    const char* line;
    // Position matters only for the mbox line: "From sender@..." is junk as the first line and not
    // later. A line of blanks is junk in either place, while a bare CR LF is not, because it ends
    // the header.
    bool first;
    bool junk;
  } rows[] = {
      {"From sender@example.org Sat Jan  3 01:05:34 2026\r\n", true, true},
      {"From sender@example.org Sat Jan  3 01:05:34 2026\n", true, true},
      {"From sender@example.org Sat Jan  3 01:05:34 2026\r\n", false, false},
      {"From : obsolete@example.org\r\n", true, false},
      {"From: a@example.org\r\n", true, false},
      {" \t \r\n", true, true},
      {" \r\n", false, true},
      {"\r\n", true, false},
      {" folded\r\n", true, false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(detail::IsLeadingJunkLine(row.line, row.first), row.junk) << row.line << row.first;
}

// The end of the chain in these tests: it gathers the bytes a stage lets through and accepts every
// call, so a false from Write or Finish comes from the stage itself.
class Collect : public detail::ByteSink {
 public:
  bool Write(std::string_view bytes) override {
    text.append(bytes);
    return true;
  }
  bool Finish() override {
    // A count instead of a flag, so that a stage which finishes its sink twice is caught as well
    // as one which never does.
    ++finished;
    return true;
  }
  std::string text;
  int finished = 0;
};

// Whole, then one byte at a time.
template <typename Make>
void FeedBothWays(const std::string& input, Make make, const std::string& want) {
  // Sink and stage are built anew for each pass, so nothing held back in the first can leak into
  // the second.
  for (bool bytewise : {false, true}) {
    Collect out;
    // The stage keeps a reference to the sink, so the sink is declared first and is destroyed
    // last.
    auto stage = make(out);
    if (bytewise) {
      // The view points at the loop variable, which changes with the next byte. A stage that holds
      // bytes back must copy them, not keep the view.
      for (char c : input) ASSERT_TRUE(stage->Write(std::string_view(&c, 1)));
    } else {
      ASSERT_TRUE(stage->Write(input));
    }
    // Only now can a stage know that no more bytes follow: a CR LF just received was the last one,
    // and a lone CR as in "abc\r" has to be passed on.
    ASSERT_TRUE(stage->Finish());
    EXPECT_EQ(out.text, want) << (bytewise ? "bytewise: " : "whole: ") << input;
    EXPECT_EQ(out.finished, 1);
  }
}

TEST(FinalCrLf, OnlyTheBoundarysLineEndGoes) {
  struct Row {
    const char* input;
    // Says whether the body is quoted-printable, where "=" at the end of a line, even with blanks
    // after it, is a soft break. "abc=\r\n" stays whole when this is true and becomes "abc=" when
    // it is false; "a=3D\r\n" loses its line end either way, since its "=" starts an escape.
    bool quoted;
    const char* want;
  } rows[] = {
      {"abc\r\n", false, "abc"},
      {"abc\r\n\r\n", false, "abc\r\n"},
      {"a\r\nb\r\n", false, "a\r\nb"},
      {"abc", false, "abc"},
      {"abc\r", false, "abc\r"},
      {"a\rb\n\r\n", false, "a\rb\n"},
      {"", false, ""},
      // A soft break before the boundary keeps its line end, so no "=" is left.
      {"abc=\r\n", true, "abc=\r\n"},
      {"abc= \t\r\n", true, "abc= \t\r\n"},
      {"abc=\r\n\r\n", true, "abc=\r\n"},
      {"a=3D\r\n", true, "a=3D"},
      {"abc=\r\n", false, "abc="},
  };
  for (const Row& row : rows) {
    FeedBothWays(
        row.input, [&](Collect& out) { return std::make_unique<detail::FinalCrLfStage>(out, row.quoted); },
        row.want);
  }
}

// Takes the place of the code that would pick a file by the header: it notes each header it is
// given and returns the same sink, so the test can see both how often and with what text the stage
// opened.
class RecordingOpener : public detail::DeferredOpenStage::Opener {
 public:
  explicit RecordingOpener(detail::ByteSink& sink) : sink_(sink) {}
  detail::ByteSink* Open(std::string_view header) override {
    // Stored as a string of its own, because the view need not stay valid after the call.
    headers.emplace_back(header);
    return &sink_;
  }
  std::vector<std::string> headers;
 private:
  detail::ByteSink& sink_;
};

TEST(DeferredOpen, OpensOnceTheHeaderEnds) {
  struct Row {
    std::string input;
    // The header runs up to the empty line or to the first line that is no header line, and that
    // line is not part of it. Input that ends inside the header, or is empty, still opens once
    // with whatever was gathered.
    std::string header;
  } rows[] = {
      {"Subject: a\r\n b\r\n\r\nbody\r\n", "Subject: a\r\n b\r\n"},
      {"Subject: a\r\nno field here\r\nmore\r\n", "Subject: a\r\n"},
      {"\r\nbody", ""},
      {"Subject: never ends", "Subject: never ends"},
      {"", ""},
  };
  for (const Row& row : rows) {
    for (bool bytewise : {false, true}) {
      Collect out;
      // Sink, opener and stage each refer to the one before, so this order of declaration keeps
      // every reference valid until the stage is gone.
      RecordingOpener opener(out);
      detail::DeferredOpenStage stage(opener);
      if (bytewise) {
        for (char c : row.input) ASSERT_TRUE(stage.Write(std::string_view(&c, 1)));
      } else {
        ASSERT_TRUE(stage.Write(row.input));
      }
      ASSERT_TRUE(stage.Finish());
      // Stops the test here on a wrong count, because the next check reads the first element.
      ASSERT_EQ(opener.headers.size(), 1u) << row.input;
      EXPECT_EQ(opener.headers[0], row.header) << row.input;
      EXPECT_EQ(out.text, row.input) << "every byte reaches the file";
    }
  }
}

}  // namespace
}  // namespace tavrel::mime::test
