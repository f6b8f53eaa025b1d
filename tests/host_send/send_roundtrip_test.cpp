// Messages sent through the component's members to a real SMTP server
// (aiosmtpd on loopback) and read back by Python's email package: texts,
// names and attachments must decode to exactly what the script set, under
// the declared charset and transfer encoding; the envelope must carry the
// bare bracketed mailboxes; one connection serves several Send calls.
#include <gtest/gtest.h>
#include "skip.h"

#include <string>
#include <vector>

#include "component.h"
#include "host/limits.h"
#include "peers/peers.h"
#include "send_calls.h"
#include "send_support.h"

namespace tavrel::testing {
namespace {

const char kFrom[] = "Иван Петров <ivan@example.com>";
const char kTo[] = "Мария Smith <maria@example.org>";
const char kSubject[] = "Отчёт за март: Report #3";
// Line breaks of both kinds, a line of one period, a line that starts with
// one, things that look like MIME, a trailing space.
const char kText[] =
    "Привет, мир! Hello, world.\r\n"
    ".\r\n"
    "..две точки в начале\r\n"
    "Ёлка, ёж; АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ\n"
    "абвгдежзийклмнопрстуфхцчшщъыьэюя 0123456789 =?x?= =3D \"q\"\r\n"
    "trailing space \r\n"
    "\r\n"
    "последняя строка";

const char* const kCharsetNames[] = {"windows-1251", "koi8-r", "iso-8859-5",     "cp866",
                                     "x-mac-cyrillic", "utf-7", "utf-8", "iso-10646-ucs-2"};

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

class SendRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PythonAvailable()) TAVREL_SKIP_WITHOUT_PEER() << "Python's email package is not available here";
  }
  bool Connect(const char* address) {
    if (!smtp.Start(address, 25)) return false;
    return ConnectForSending(c, address);
  }
  ExpectedMessage Expect(int charset, const std::string& subject, const std::string& text,
                         const std::string& encoding) {
    ExpectedMessage m;
    m.fromName = "Иван Петров";
    m.fromAddress = "ivan@example.com";
    m.toName = "Мария Smith";
    m.toAddress = "maria@example.org";
    m.subject = subject;
    m.text = text;
    m.hasText = !text.empty();
    m.charset = kCharsetNames[charset];
    m.encoding = encoding;
    return m;
  }

  PrivateTemp temp;  // first: the component reads the folder in Init
  Component c;
  peers::SmtpSink smtp;
  peers::TempFolder work;
};

struct CharsetCase {
  int charset;
  int transfer;
  std::string subject;
  std::string text;
  std::string encoding;  // declared
};

TEST_F(SendRoundTrip, EveryCharsetAndTransferDecodesToWhatWasSet) {
  // A converted line over 998 bytes cannot go as 8bit; it must still arrive whole.
  const std::string longLines = Repeat("Ж", 2000) + "\r\n" + Repeat("w", 2000) + "\r\nконец";
  std::vector<CharsetCase> cases;
  for (int charset = 0; charset <= 7; ++charset) {
    cases.push_back({charset, 0, kSubject, kText, "quoted-printable"});
    cases.push_back({charset, 0, "", longLines, "quoted-printable"});
    if (charset == 7) continue;  // UCS-2 has no 8bit form
    cases.push_back({charset, 1, kSubject, kText, "8bit"});
    cases.push_back({charset, 1, "", longLines, "quoted-printable"});
  }
  ASSERT_TRUE(Connect("127.0.0.81"));
  for (const CharsetCase& k : cases)
    ASSERT_TRUE(CreateFilled(c, k.charset, k.transfer, kFrom, kTo, k.subject, k.text));
  Var result;
  ASSERT_EQ(c.Call("Send", {}, result), S_OK) << ::testing::PrintToString(c.TakeReports());
  ASSERT_EQ(smtp.MessageCount(), static_cast<int>(cases.size()));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const CharsetCase& k = cases[i];
    SCOPED_TRACE("charset " + std::to_string(k.charset) + ", transfer " +
                 std::to_string(k.transfer) + (k.subject.empty() ? ", long lines" : ""));
    EXPECT_EQ(CheckWithPython(smtp.Data(static_cast<int>(i) + 1),
                              Expect(k.charset, k.subject, k.text, k.encoding), work.Path()),
              "");
  }
}

TEST_F(SendRoundTrip, AttachmentsArriveByteForByteWithTypeAndName) {
  struct File {
    std::string name;
    std::size_t size;
    std::string type;
  };
  const std::vector<File> files = {
      {"пустой.bin", 0, "application/octet-stream"},
      {"один.gif", 1, "image/gif"},
      {"n56.zip", 56, "application/x-zip-compressed"},
      {"n57.PDF", 57, "application/pdf"},
      {"n58.doc", 58, "application/msword"},
      {"большой файл.jpg", 1 << 20, "image/jpeg"},
      // Around the bound of composing in memory: with the header and a short
      // text the message is about 3 KB under it, or just over it.
      {"under.bin", (host::limits::kMaxComposedInMemory - 3000) / 78 * 57, "application/octet-stream"},
      {"over.bin", (host::limits::kMaxComposedInMemory / 78 + 1) * 57, "application/octet-stream"},
  };
  std::vector<ExpectedAttachment> all;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string path = temp.Path() + files[i].name;
    ASSERT_TRUE(WriteBytes(path, RandomBytes(files[i].size, static_cast<unsigned>(i) + 7)));
    all.push_back({files[i].name, files[i].type, path});
  }
  ASSERT_TRUE(Connect("127.0.0.82"));
  // Every file with a text; two files with a text in another charset; two
  // files and no text.
  struct Message {
    int charset;
    std::string text;
    std::vector<std::size_t> files;
  };
  const std::vector<Message> messages = {
      {0, kText, {0, 1, 2, 3, 4, 5}},
      {1, "Текст и два вложения", {3, 1}},
      {6, "", {2, 4}},
      {0, "just under", {6}},
      {0, "just over", {7}},
  };
  for (const Message& m : messages) {
    ASSERT_TRUE(CreateFilled(c, m.charset, 0, kFrom, kTo, kSubject, m.text));
    for (std::size_t f : m.files) ASSERT_EQ(c.Call("AddAttachment", {all[f].file}), S_OK);
  }
  Var result;
  ASSERT_EQ(c.Call("Send", {}, result), S_OK) << ::testing::PrintToString(c.TakeReports());
  ASSERT_EQ(smtp.MessageCount(), static_cast<int>(messages.size()));
  for (std::size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i + 1));
    ExpectedMessage expected = Expect(messages[i].charset, kSubject, messages[i].text, "quoted-printable");
    for (std::size_t f : messages[i].files) {
      expected.attachments.push_back(all[f]);
    }
    EXPECT_EQ(CheckWithPython(smtp.Data(static_cast<int>(i) + 1), expected, work.Path()), "");
  }
}

TEST_F(SendRoundTrip, EnvelopeCarriesTheBracketedMailboxesOnly) {
  ASSERT_TRUE(Connect("127.0.0.83"));
  // No space before "<": the display name must not leak into the envelope.
  ASSERT_TRUE(CreateFilled(c, 0, 0, "Отправитель<from@example.com>", "Получатель<to@example.org>",
                           "s", "t"));
  ASSERT_TRUE(CreateFilled(c, 0, 0, "<bare@example.com>", "A B C <abc@example.org> trailer", "s", "t"));
  Var result;
  ASSERT_EQ(c.Call("Send", {}, result), S_OK) << ::testing::PrintToString(c.TakeReports());
  ASSERT_EQ(smtp.MessageCount(), 2);
  EXPECT_NE(smtp.Envelope(1).find("\"mail_from\": \"from@example.com\""), std::string::npos)
      << smtp.Envelope(1);
  EXPECT_NE(smtp.Envelope(1).find("\"rcpt_tos\": [\"to@example.org\"]"), std::string::npos)
      << smtp.Envelope(1);
  EXPECT_NE(smtp.Envelope(2).find("\"mail_from\": \"bare@example.com\""), std::string::npos)
      << smtp.Envelope(2);
  EXPECT_NE(smtp.Envelope(2).find("\"rcpt_tos\": [\"abc@example.org\"]"), std::string::npos)
      << smtp.Envelope(2);
}

TEST_F(SendRoundTrip, OneConnectionServesSendAfterSendWithProgressAndCleanUp) {
  ASSERT_TRUE(Connect("127.0.0.84"));
  ASSERT_TRUE(CreateFilled(c, 0, 0, kFrom, kTo, "first", "one"));
  Var result;
  ASSERT_EQ(c.Call("Send", {}, result), S_OK);
  EXPECT_EQ(result.v.vt, VT_I4);
  EXPECT_EQ(result.v.lVal, 0);
  EXPECT_EQ(temp.Count("msg*.tmp"), 0);
  EXPECT_EQ(TextOf(c, "ServerResponseLine").substr(0, 3), "250");
  EXPECT_EQ(IntOf(c, "ErrorCode"), 250);

  c.host.statusTexts.clear();
  for (const char* subject : {"second", "third", "fourth"})
    ASSERT_TRUE(CreateFilled(c, 6, 1, kFrom, kTo, subject, "text"));
  ASSERT_EQ(c.Call("Send", {}, result), S_OK);
  EXPECT_EQ(c.host.statusTexts,
            (std::vector<std::string>{"Идет отправка сообщения (1 из 3)",
                                      "Идет отправка сообщения (2 из 3)",
                                      "Идет отправка сообщения (3 из 3)", ""}));
  EXPECT_EQ(smtp.MessageCount(), 4);
  EXPECT_EQ(smtp.HeloLog(), smtp.HeloLog().substr(0, smtp.HeloLog().find('\n') + 1))
      << "one HELO, no reconnection";
  EXPECT_EQ(temp.Count("msg*.tmp"), 0);
  // The store is empty: nothing is current, and Mode is still 1.
  EXPECT_EQ(ModeAfterCreate(c), 1);

  // Nothing created: nothing goes out, and the call still succeeds.
  c.host.statusTexts.clear();
  ASSERT_EQ(c.Call("Disconnect"), S_OK);
  ASSERT_TRUE(ConnectForSending(c, "127.0.0.84"));
  ASSERT_EQ(c.Call("Send", {}, result), S_OK);
  EXPECT_EQ(c.host.statusTexts, std::vector<std::string>{""});
  EXPECT_EQ(smtp.MessageCount(), 4);
  EXPECT_TRUE(c.TakeReports().empty());
}

}  // namespace
}  // namespace tavrel::testing
