// Whole messages from ComposeMessage with a fixed clock and scripted numbers:
// the layout byte for byte, the Subject forms per charset, the failures, and
// the same bytes whether a message is written to a file or to memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "mime/compose_output.h"
#include "mime/compose_support.h"
#include "mime/composer.h"
#include "mime/html_text.h"
#include "mime/limits.h"
#include "mime/mime_engine.h"

namespace tavrel::mime {
namespace {

using test::Cp;
using test::ReadAll;
using test::ScratchFolder;
using test::WriteAll;

// A fixed clock, numbers counting up from 1, and a fixed computer name.
ComposeContext FixedContext() {
  // Each call starts a new count, so two contexts made here yield the same boundary and
  // identifier. Copies of one context share its counter and go on counting.
  ComposeContext context;
  context.now = [] {
    platform::LocalTime t;
    t.year = 2024, t.month = 3, t.day = 5, t.dayOfWeek = 2;
    t.hour = 4, t.minute = 7, t.second = 9, t.utcOffsetMinutes = 180;
    return t;
  };
  auto next = std::make_shared<unsigned>(0);
  // Raised before it is returned, so the first draw is 1.
  context.draw = [next] { return ++*next; };
  context.computerName = "WS1";
  return context;
}

// The test framework builds a new fixture for each test, so the numbers start at 1 in every one.
// Within a test the context is kept, and a second message draws on from where the first stopped.
class ComposeTest : public ::testing::Test {
 protected:
  ComposeTest() : context(FixedContext()) { message = folder.File("msg1.tmp"); }

  bool Compose(const std::string& to, const std::string& from, const std::string& subject,
               const std::vector<std::string>& attachments, const std::string& text, int code,
               int transfer) {
    return ComposeMessage(message, to, from, subject, attachments, text, code, transfer, context);
  }

  // Returns the full path, since ComposeMessage refuses a name without a folder. EXPECT is used
  // because ASSERT cannot return from a function that has a value.
  std::string Attach(const std::string& name, const std::string& data) {
    const std::string path = folder.File(name);
    EXPECT_TRUE(WriteAll(path, data));
    return path;
  }

  ScratchFolder folder;
  ComposeContext context;
  std::string message;
};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kFrom = Cp("Иван <ivan@example.org>");
const std::string kTo = "<petr@example.org>";
const std::string kHead =
    "From: =?windows-1251?b?yOLg7Q==?= <ivan@example.org>\r\n"
    "To: <petr@example.org>\r\n"
    "Subject: Hello\r\n"
    "Date: Tue, 05 Mar 2024 04:07:09 +0300\r\n"
    "MIME-Version: 1.0\r\n";
const std::string kMailer = "X-Mailer: Tavrel Library by Quorvin\r\n";
// Draws 1 to 4, the last one first. It holds only for the first multipart message composed with a
// context; later ones have higher numbers.
const std::string kBoundary = "---NEXT-PART---000004-000003-000002-000001---";
// The six letters are one windows-1251 byte each, written as =XX. The line with a single dot stays
// as it is: the dot is not doubled in the composed message.
const std::string kTextPart =
    "Content-type: text/plain; charset=windows-1251\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
    "=CF=F0=E8=E2=E5=F2\r\n.\r\n";

// A single part needs no boundary, so the identifier takes draws 1 to 8. The part's own header
// lines close the message header, right after X-Mailer. The bare line feeds of the text come out
// as CR LF.
TEST_F(ComposeTest, TextOnly) {
  ASSERT_TRUE(Compose(kTo, kFrom, "Hello", {}, Cp("Привет\n.\n"), 0, 0));
  EXPECT_EQ(ReadAll(message), kHead + "Message-ID: <000008-000007-000006-000005-000004-000003-000002-000001@ws1>\r\n" + kMailer + kTextPart);
}

// The boundary takes draws 1 to 4 before the identifier takes 5 to 12, hence 00000C at its front.
// The empty b.zip still gets a complete part, with nothing where the base64 would be.
TEST_F(ComposeTest, TextAndTwoAttachments) {
  const std::string a = Attach("a.pdf", "abc");
  const std::string b = Attach("b.zip", "");
  ASSERT_TRUE(Compose(kTo, kFrom, "Hello", {a, b}, Cp("Привет\r\n.\r\n"), 0, 0));
  const std::string delimiter = "--" + kBoundary + "\r\n";
  EXPECT_EQ(ReadAll(message),
            kHead + "Content-Type: multipart/mixed;\r\n\tboundary=\"" + kBoundary + "\"\r\n" +
                "Message-ID: <00000C-00000B-00000A-000009-000008-000007-000006-000005@ws1>\r\n" + kMailer +
                "\r\nThis is multipart message\r\n\r\n" + delimiter + kTextPart + "\r\n" + delimiter +
                "Content-type: application/pdf;\r\n\tname=\"a.pdf\"\r\n"
                "Content-Disposition: attachment;\r\n\tfilename=\"a.pdf\"\r\n"
                "Content-Transfer-Encoding: base64\r\n\r\nYWJj\r\n\r\n\r\n" +
                "\r\n" + delimiter +
                "Content-type: application/x-zip-compressed;\r\n\tname=\"b.zip\"\r\n"
                "Content-Disposition: attachment;\r\n\tfilename=\"b.zip\"\r\n"
                "Content-Transfer-Encoding: base64\r\n\r\n\r\n\r\n" +
                "\r\n--" + kBoundary + "--\r\n");
}

// With attachments present an empty text makes no part of its own, so the first delimiter leads
// straight to the file. Only the end is compared, because charset 1 encodes the sender differently
// from kHead.
TEST_F(ComposeTest, AttachmentsOnly) {
  const std::string a = Attach("a.txt", "abc");
  ASSERT_TRUE(Compose(kTo, kFrom, "Hello", {a}, "", 1, 0));
  const std::string file = ReadAll(message);
  const std::string body = "\r\nThis is multipart message\r\n\r\n--" + kBoundary +
                           "\r\nContent-type: application/octet-stream;\r\n\tname=\"a.txt\"\r\n"
                           "Content-Disposition: attachment;\r\n\tfilename=\"a.txt\"\r\n"
                           "Content-Transfer-Encoding: base64\r\n\r\nYWJj\r\n\r\n\r\n\r\n--" +
                           kBoundary + "--\r\n";
  // Without this a file shorter than the body would make the subtraction below wrap round, and
  // substr would throw.
  ASSERT_GE(file.size(), body.size());
  EXPECT_EQ(file.substr(file.size() - body.size()), body);
  EXPECT_NE(file.find("Subject: Hello\r\n"), std::string::npos);
}

TEST_F(ComposeTest, SubjectFormsPerCharset) {
  struct Case {
    std::string subject;
    int code;
    std::string line;
  };
  // Three letters of the long subject give the group "39/f". A full word has 17 characters of
  // opening, 14 groups and 2 of closing: 75. The first word has only 12 groups, as "Subject: "
  // shares its line, which comes to 76. The letters add up as 36 + 3 x 42 + 36 + 2 = 200.
  const Case cases[] = {
      // Plain ASCII as itself in every charset, an empty subject empty.
      {"Hello", 0, "Hello"},
      {"Hello", 1, "Hello"},
      {"Hello", 5, "Hello"},
      {"Hello", 6, "Hello"},
      {"Hello", 7, "Hello"},
      {"", 0, ""},
      {"", 6, ""},
      {Cp("Привет"), 1, "=?koi8-r?b?8NLJ18XU?="},
      {Cp("Тема письма"), 0, "=?windows-1251?b?0uXs4CDv6PH87OA=?="},
      {Cp("Тема письма"), 6, "=?utf-8?b?0KLQtdC80LAg0L/QuNGB0YzQvNCw?="},
      {Cp("Тема письма"), 7, "=?iso-10646-ucs-2?b?BCIENQQ8BDAAIAQ/BDgEQQRMBDwEMA==?="},
      // Long texts: words of at most 75 characters on folded lines.
      {std::string(200, Cp("Я")[0]), 0,
       "=?windows-1251?b?" + Repeat("39/f", 12) + "?=\r\n =?windows-1251?b?" + Repeat("39/f", 14) +
           "?=\r\n =?windows-1251?b?" + Repeat("39/f", 14) + "?=\r\n =?windows-1251?b?" +
           Repeat("39/f", 14) + "?=\r\n =?windows-1251?b?" + Repeat("39/f", 12) + "398=?="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " subject size " << c.subject.size());
    ASSERT_TRUE(Compose(kTo, kFrom, c.subject, {}, "x", c.code, 0));
    // An empty subject leaves the bare field name, with no blank after the colon.
    const std::string field = "Subject:" + (c.line.empty() ? "" : " " + c.line);
    // Searching from the line break before Subject up to the Date field pins down the entire
    // value, so an extra fold or a stray character fails too.
    EXPECT_NE(ReadAll(message).find("\r\n" + field + "\r\nDate: "), std::string::npos)
        << ReadAll(message).substr(0, 600);
  }
}

// An HTML body makes the text multipart/alternative, the plain text first,
// rendered from the HTML when the script gave none; with attachments it
// sits inside multipart/mixed under a boundary of its own.
TEST_F(ComposeTest, HtmlBodiesAsAlternatives) {
  OutgoingFields m;
  m.to = kTo;
  m.from = kFrom;
  m.subject = "Hello";
  // The meta tag names koi8-r while the message goes out in utf-8. The expected part has the tag
  // rewritten, as a reader that believed the old one would show wrong letters.
  m.html = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">"
           "</head><body><p>Hi</p></body></html>";
  m.charset = 6;
  m.transferEncoding = 1;
  const std::string htmlPart =
      "Content-type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
      "</head><body><p>Hi</p></body></html>";
  const std::string plainPart = "Content-type: text/plain; charset=utf-8\r\n"
                                "Content-Transfer-Encoding: 8bit\r\n\r\n";

  ASSERT_TRUE(ComposeMessage(message, m, context));
  std::string file = ReadAll(message);
  const std::string b = kBoundary;
  EXPECT_NE(file.find("MIME-Version: 1.0\r\nContent-Type: multipart/alternative;\r\n\tboundary=\"" + b +
                      "\"\r\n"),
            std::string::npos)
      << file;
  // RenderHtmlAsText supplies the expected plain text, so this checks where the rendering goes and
  // not how it reads. Its own rules can change without touching this test.
  EXPECT_TRUE(file.ends_with("\r\nThis is multipart message\r\n\r\n--" + b + "\r\n" + plainPart +
                             RenderHtmlAsText(m.html) + "\r\n--" + b + "\r\n" + htmlPart + "\r\n--" +
                             b + "--\r\n"))
      << file;

  // The script's own text now takes the place of the rendering. The same context goes on: the
  // first message used draws 1 to 12, so this boundary starts at 13, hex D.
  m.text = "plain words";
  m.attachments = {Attach("a.txt", "abc")};
  ASSERT_TRUE(ComposeMessage(message, m, context));
  file = ReadAll(message);
  const std::string b2 = "---NEXT-PART---000010-00000F-00000E-00000D---";  // the next four numbers drawn
  // The inner boundary is the outer one with a prefix and costs no draw. With the prefix in front,
  // an inner delimiter line does not begin like an outer one, so a reader cannot end the outer
  // part too early.
  const std::string inner = "ALT" + b2;
  EXPECT_NE(file.find("Content-Type: multipart/mixed;\r\n\tboundary=\"" + b2 + "\"\r\n"), std::string::npos)
      << file;
  EXPECT_NE(file.find("\r\nThis is multipart message\r\n\r\n--" + b2 + "\r\n"
                      "Content-Type: multipart/alternative;\r\n\tboundary=\"" + inner + "\"\r\n\r\n--" +
                      inner + "\r\n" + plainPart + "plain words\r\n--" + inner + "\r\n" + htmlPart +
                      "\r\n--" + inner + "--\r\n\r\n--" + b2 + "\r\nContent-type: application/octet-stream;"),
            std::string::npos)
      << file;
  EXPECT_TRUE(file.ends_with("YWJj\r\n\r\n\r\n\r\n--" + b2 + "--\r\n"));
}

// Inline images: beside an HTML body they make a multipart/related of the
// HTML and the images inside the alternative (and that inside mixed with
// attachments); without HTML they go beside the attachments. Each image
// part carries its Content-ID and an inline disposition.
TEST_F(ComposeTest, InlineImagesLayouts) {
  const std::string logo = Attach("logo.png", "PNG");
  const std::string file = Attach("a.txt", "abc");
  // "UE5H" is the three bytes "PNG" in base64. The Content-ID is the given identifier in angle
  // brackets, and the HTML refers to it as cid: without them.
  const std::string image =
      "Content-type: image/png;\r\n\tname=\"logo.png\"\r\nContent-ID: <logo@x>\r\n"
      "Content-Disposition: inline;\r\n\tfilename=\"logo.png\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nUE5H\r\n\r\n\r\n";
  const std::string htmlPart = "Content-type: text/html; charset=utf-8\r\n"
                               "Content-Transfer-Encoding: 8bit\r\n\r\n<p><img src=\"cid:logo@x\"></p>";
  struct Case {
    const char* what;
    bool html, attachment;
    std::string top;        // the message's multipart kind
    std::string structure;  // the body after the preamble, with B for the boundary
  };
  // Each structure is a template. A capital B stands for the boundary, also behind REL and ALT,
  // and the words in angle brackets are filled in further down. Nested boundaries stack their
  // prefixes: RELALTB is the related part inside the alternative one inside mixed.
  const Case cases[] = {
      {"HTML and an image", true, false, "alternative",
       "--B\r\n<plain>\r\n--B\r\nContent-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n"
       "\tboundary=\"RELB\"\r\n\r\n--RELB\r\n<html>\r\n--RELB\r\n<image>\r\n--RELB--\r\n\r\n--B--\r\n"},
      {"HTML, an image and an attachment", true, true, "mixed",
       "--B\r\nContent-Type: multipart/alternative;\r\n\tboundary=\"ALTB\"\r\n\r\n--ALTB\r\n<plain>"
       "\r\n--ALTB\r\nContent-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n"
       "\tboundary=\"RELALTB\"\r\n\r\n--RELALTB\r\n<html>\r\n--RELALTB\r\n<image>\r\n--RELALTB--\r\n"
       "\r\n--ALTB--\r\n\r\n--B\r\n<file>\r\n--B--\r\n"},
      {"no HTML: the image beside the text", false, false, "mixed",
       "--B\r\n<text>\r\n--B\r\n<image>\r\n--B--\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OutgoingFields m;
    m.to = kTo;
    m.from = kFrom;
    m.subject = "Hello";
    m.charset = 6;
    m.transferEncoding = 1;
    m.text = c.html ? "" : "words";
    if (c.html) m.html = "<p><img src=\"cid:logo@x\"></p>";
    m.inlineImages = {{logo, "logo@x"}};
    if (c.attachment) m.attachments = {file};
    MessageComposer composer;
    // Prepare comes before WriteFile and fixes the size, which is compared with the written file
    // below.
    ASSERT_TRUE(composer.Prepare(m, context));
    ASSERT_TRUE(composer.WriteFile(message));
    const std::string got = ReadAll(message);
    EXPECT_EQ(got.size(), composer.ComposedSize());
    // The first boundary in the file belongs to the outermost multipart; 10 is the length of the
    // text searched for. It is read back from the message because the cases share one context, so
    // each has other numbers than kBoundary.
    const std::size_t at = got.find("boundary=\"") + 10;
    const std::string b = got.substr(at, got.find('"', at) - at);
    EXPECT_NE(got.find("Content-Type: multipart/" + c.top + ";"), std::string::npos) << got;
    std::string want = c.structure;
    // The step skips the boundary just put in. Its hex digits can hold a B themselves, and looking
    // at them again would replace without end.
    for (std::size_t i = 0; (i = want.find('B', i)) != std::string::npos; i += b.size()) want.replace(i, 1, b);
    const auto put = [&](const std::string& what, const std::string& with) {
      // Starts from the front after every replacement, so the filled-in text must not contain its
      // own placeholder or the loop would not finish. A placeholder the structure lacks changes
      // nothing.
      for (std::size_t i; (i = want.find(what)) != std::string::npos;) want.replace(i, what.size(), with);
    };
    put("<plain>", "Content-type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
                       RenderHtmlAsText(m.html));
    put("<text>", "Content-type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\nwords");
    put("<html>", htmlPart);
    put("<image>", image);
    put("<file>", test::ExpectedAttachment("application/octet-stream", "a.txt", "abc"));
    // Comparing up to the end of the file also shows that nothing follows the last closing
    // delimiter.
    EXPECT_TRUE(got.ends_with("\r\nThis is multipart message\r\n\r\n" + want)) << got;
  }
}

// The fields of threads, priority and receipts follow the component's own,
// and the script's fields come last in the order added, folded and encoded
// like a Subject.
TEST_F(ComposeTest, ReplyPriorityReceiptAndAddedFields) {
  OutgoingFields m;
  m.to = kTo;
  m.from = kFrom;
  m.subject = "Hello";
  m.text = "x";
  m.inReplyTo = "<order-17@shop.example>";
  m.priority = kPriorityHigh;
  m.readReceiptTo = Cp("Бухгалтерия <buh@example.org>");
  m.extraFields = {{"X-Invoice", "17"}, {"X-Note", Cp("Счёт")}, {"X-Empty", ""}};
  ASSERT_TRUE(ComposeMessage(message, m, context));
  const std::string got = ReadAll(message);
  const std::size_t id = got.find("\r\nMessage-ID: <");
  ASSERT_NE(id, std::string::npos) << got;
  // The first line break after Message-ID must be the one in front of In-Reply-To; the 5 steps
  // over "@ws1>". So the reply fields follow the identifier directly.
  EXPECT_EQ(got.find("\r\n", id + 2), got.find("@ws1>\r\nIn-Reply-To: ") + 5) << got;
  // One search covers the order of all these fields. In-Reply-To also fills References, the high
  // priority is written in three fields for different mail programs, and X-Mailer separates the
  // component's fields from the script's. The empty X-Empty ends at its colon.
  EXPECT_NE(got.find("In-Reply-To: <order-17@shop.example>\r\n"
                     "References: <order-17@shop.example>\r\n"
                     "X-Priority: 1\r\nImportance: High\r\nPriority: urgent\r\n"
                     "Disposition-Notification-To: =?windows-1251?b?wfP14+Dr8uXw6P8=?=\r\n <buh@example.org>\r\n" +
                     kMailer +
                     "X-Invoice: 17\r\nX-Note: =?windows-1251?b?0fe48g==?=\r\nX-Empty:\r\n"
                     "Content-type: text/plain"),
            std::string::npos)
      << got;
  m.priority = kPriorityLow;
  m.inReplyTo.clear();
  m.readReceiptTo.clear();
  m.extraFields.clear();
  ASSERT_TRUE(ComposeMessage(message, m, context));
  // The low priority now runs straight into X-Mailer and the content type, so the cleared receipt
  // and script fields have left nothing between them.
  EXPECT_NE(ReadAll(message).find("X-Priority: 5\r\nImportance: Low\r\nPriority: non-urgent\r\n" + kMailer +
                                  "Content-type"),
            std::string::npos);
  m.priority = 7;  // not a priority: nothing written
  ASSERT_TRUE(ComposeMessage(message, m, context));
  // The search would find both X-Priority and Priority.
  EXPECT_EQ(ReadAll(message).find("Priority"), std::string::npos);
}

// A missing sender or recipient is noticed before the message file is opened for writing, so the
// old contents survive. The file is written afresh for each case, so no case depends on the one
// before it.
TEST_F(ComposeTest, RefusedBeforeTouchingTheFile) {
  const std::string a = Attach("a.bin", "a");
  struct Case {
    const char* name;
    std::string to, from, text;
    std::vector<std::string> attachments;
  };
  const Case cases[] = {
      {"no recipient", "", kFrom, "x", {}},
      {"no sender", kTo, "", "x", {a}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteAll(message, "old"));
    EXPECT_FALSE(Compose(c.to, c.from, "s", c.attachments, c.text, 0, 0));
    EXPECT_EQ(ReadAll(message), "old");
  }
}

// RFC 5322 allows a message without a body: one empty text part.
TEST_F(ComposeTest, AnEmptyBodyIsAMessage) {
  // With no attachments either, the empty text still gets its part, unlike in AttachmentsOnly.
  ASSERT_TRUE(Compose(kTo, kFrom, "s", {}, "", 0, 0));
  const std::string text = ReadAll(message);
  EXPECT_NE(text.find("Content-type: text/plain; charset=windows-1251\r\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n") << "the header block ends it";
}

TEST_F(ComposeTest, Failures) {
  const std::string good = Attach("a.bin", "a");
  const std::string sep(1, platform::kPathSeparator);
  // The good file comes first in these lists, so the failure has to be noticed at a later
  // attachment and must fail the message as a whole.
  EXPECT_FALSE(Compose(kTo, kFrom, "s", {good, folder.File("missing.bin")}, "text", 0, 0));
  EXPECT_FALSE(Compose(kTo, kFrom, "s", {good, folder.Path()}, "", 0, 0)) << "a folder";
  EXPECT_FALSE(Compose(kTo, kFrom, "s", {good, "bare.bin"}, "", 0, 0)) << "no folder";

  // The folder "none" does not exist. This has to stay the last step, because every later Compose
  // of the test would use the changed path.
  message = folder.File("none") + sep + "msg1.tmp";
  EXPECT_FALSE(Compose(kTo, kFrom, "s", {}, "text", 0, 0)) << "message file cannot be opened";
}

TEST_F(ComposeTest, LongLinesOfASinglePartArriveWhole) {
  // Encoding 1 asks for 8bit, but a line of 1200 characters is over the 998 that RFC 5322 allows.
  // The part goes out as quoted-printable, whose soft line breaks keep each line short.
  const std::string text = "a\r\n" + std::string(1200, 'L') + "\r\nlast line";
  ASSERT_TRUE(Compose(kTo, kFrom, "s", {}, text, 0, 1));
  const std::string file = ReadAll(message);
  EXPECT_NE(file.find("Content-Transfer-Encoding: quoted-printable\r\n\r\na\r\n"), std::string::npos);
  EXPECT_TRUE(file.ends_with("\r\nlast line"));
}

// Parts longer than the line read-ahead, the copy block and the message
// file's write buffer arrive byte for byte, in both ways of copying a part.
TEST_F(ComposeTest, SinglePartLongerThanTheCopyBuffers) {
  std::string text;
  // Many short lines, so that the part may stay 8bit despite its size. The last line has no line
  // break, and none may be added.
  for (int i = 0; text.size() < kLineReadAhead + 2 * platform::kFileWriteBuffer; ++i) {
    text += "line " + std::to_string(i) + "\r\n";
  }
  text += "last";
  ASSERT_TRUE(Compose(kTo, kFrom, "Hello", {}, text, 0, 1));
  const std::string file = ReadAll(message);
  EXPECT_TRUE(file.starts_with(kHead));
  EXPECT_TRUE(file.ends_with(kMailer + "Content-type: text/plain; charset=windows-1251\r\n"
                             "Content-Transfer-Encoding: 8bit\r\n\r\n" + text));
}

TEST_F(ComposeTest, AttachmentLongerThanTheCopyBuffers) {
  // Larger than one copy block and two write buffers together, so the data crosses the edges of
  // both.
  const std::string data = test::Bytes(kCopyBlock + 2 * platform::kFileWriteBuffer + 58);
  ASSERT_TRUE(Compose(kTo, kFrom, "Hello", {Attach("big.bin", data)}, "", 0, 1));
  const std::string file = ReadAll(message);
  const std::string body = "\r\nThis is multipart message\r\n\r\n--" + kBoundary + "\r\n" +
                           test::ExpectedAttachment("application/octet-stream", "big.bin", data) +
                           "\r\n--" + kBoundary + "--\r\n";
  EXPECT_TRUE(file.ends_with(kMailer + body));
}

// Every kind of message, in every charset and both encodings, composed
// through the file entry and through memory with the same numbers and clock:
// the same bytes, exactly the size measured before anything was written, and
// memory one byte short of it refused.
TEST_F(ComposeTest, MemoryAndFileGiveTheSameMessage) {
  const std::string pdf = Attach("report.pdf", test::Bytes(1000));
  // Five bytes over two whole blocks, so the encoder also meets a last block that is only partly
  // filled.
  const std::string big = Attach("big.bin", test::Bytes(2 * kBase64Piece * kBase64PiecesPerBlock + 5));
  const std::string empty = Attach("empty.zip", "");
  // Holds what the encodings must treat with care: bare line feeds, a line of one dot, an equals
  // sign, a tab, a blank before a line break, and a line of 1100 characters, too long for 8bit.
  const std::string text = Cp("Привет, мир!\n.\nстрока с = и \t табом \r\n") + std::string(1100, 'x') +
                           Cp("\r\nконец");
  const std::string html =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">"
      "</head><body><p>" + Cp("Привет") + "</p><br>x &amp; y</body></html>";
  struct Shape {
    const char* name;
    std::string text, html;
    std::vector<std::string> attachments;
    std::string cc, replyTo;
  };
  const Shape shapes[] = {
      {"text", text, "", {}, "", ""},
      {"text and attachments", text, "", {pdf, empty, big}, "", ""},
      {"attachments only", "", "", {pdf}, "", ""},
      {"html only", "", html, {}, "", ""},
      {"text and html", text, html, {}, "", ""},
      {"html and an attachment", "", html, {pdf}, "", ""},
      {"several recipients", text, "", {pdf}, Cp("Пётр <p@example.org>, <q@example.org>"),
       "<r@example.org>"},
  };
  // Seven shapes, eight charsets and two encodings give 112 messages, each composed once to a file
  // and once to memory.
  for (const Shape& shape : shapes) {
    for (int code = 0; code <= 7; ++code) {
      for (int transfer : {0, 1}) {
        SCOPED_TRACE(testing::Message() << shape.name << ", charset " << code << ", transfer " << transfer);
        OutgoingFields m;
        m.to = kTo + ", " + Cp("Анна <anna@example.org>");
        m.cc = shape.cc;
        m.replyTo = shape.replyTo;
        m.from = kFrom;
        m.subject = Cp("Тема письма, довольно длинная, чтобы сложиться в несколько строк заголовка");
        m.text = shape.text;
        m.html = shape.html;
        m.attachments = shape.attachments;
        m.charset = code;
        m.transferEncoding = transfer;

        // A new context here and another for Prepare below, not the fixture's: a shared counter
        // would give the two messages different boundaries and identifiers.
        ASSERT_TRUE(ComposeMessage(message, m, FixedContext()));
        const std::string file = ReadAll(message);
        MessageComposer composer;
        ASSERT_TRUE(composer.Prepare(m, FixedContext()));
        EXPECT_EQ(composer.ComposedSize(), file.size());
        std::string memory;
        // The measured size is the limit of the output, so a message even one byte longer than
        // measured would be refused.
        ComposeOutput out(memory, file.size());
        ASSERT_TRUE(composer.Write(out));
        // Compared inside EXPECT_TRUE so that a failure reports the first differing byte and not
        // two whole messages. This form of mismatch takes both ends, so strings of unequal length
        // are fine.
        EXPECT_TRUE(memory == file) << "memory differs from the file at byte "
                                    << std::mismatch(memory.begin(), memory.end(), file.begin(), file.end()).first - memory.begin();
        std::string shorter;
        ComposeOutput tight(shorter, file.size() - 1);
        // The same composer writes a second time without a new Prepare. What reached the string
        // before the refusal is left open; it only has to be less than the whole message.
        EXPECT_FALSE(composer.Write(tight));
        EXPECT_LT(shorter.size(), file.size());
      }
    }
  }
}

// Date and identifier come from the real clock and generator, so only the fixed fields around them
// are compared. The names are plain ASCII and stay unencoded although charset 1 is asked for.
TEST(MimeEngine, ComposesWithTheRealSurroundings) {
  ScratchFolder folder;
  const std::string path = folder.File("msg.tmp");
  MimeEngine engine;
  ASSERT_TRUE(engine.ComposeMessage(path, "a <a@b>", "c <c@d>", "s", {}, "t", 1, 1));
  const std::string file = ReadAll(path);
  EXPECT_TRUE(file.starts_with("From: c <c@d>\r\nTo: a <a@b>\r\nSubject: s\r\nDate: ")) << file;
  EXPECT_NE(file.find("\r\nMessage-ID: <"), std::string::npos);
  EXPECT_TRUE(file.ends_with("8bit\r\n\r\nt"));
  EXPECT_EQ(engine.chunkCounter, 0u);
}

}  // namespace
}  // namespace tavrel::mime
