// Receiving as a host drives it: SelectMessages, GetMessage, GetAttachment,
// MessageHaveAttach and Delete over a Dovecot mailbox composed by Python's
// email package, and over a scripted server for the failures real servers
// do not show. What the script reads is compared with what was composed;
// what the component leaves in its temporary folder is checked after each
// flow.
#include <gtest/gtest.h>
#include "skip.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "mime/html_text.h"
#include "tavrel-host/text.h"
#include "component.h"
#include "mailbox.h"
#include "parse_support.h"
#ifdef TAVREL_HAVE_PEERS
#include "peers/peers.h"
#endif

namespace tavrel::testing {
namespace {

const char kPop3Address[] = "127.0.0.71";
const char kScriptedAddress[] = "127.0.0.72";
const char kNotConnected[] = "Не установлено соединение с сервером!";
const char kCannotReceive[] = "Не удается получить сообщения!";
const char kCannotDelete[] = "Не удается удалить сообщение (Ошибка сетевой подсистемы)!";
const char kNoMessage[] = "Не выбрано сообщение!";

[[maybe_unused]] std::string TextOf(Component& c, const char* property) {
  Var value;
  EXPECT_EQ(c.Get(property, value), S_OK) << property;
  return value.Utf8Text();
}

// The call's HRESULT and its VT_I4 value (-999 when it is not VT_I4).
struct Outcome {
  HRESULT hr;
  std::int32_t value;
};

Outcome CallForValue(Component& c, const char* method) {
  Var result;
  const HRESULT hr = c.Call(method, {}, result);
  return {hr, result.v.vt == VT_I4 ? result.v.lVal : -999};
}

// GetAttachment with its two out parameters; they start as "untouched".
struct Attachment {
  Outcome outcome;
  std::string folder;
  std::string name;
};

Attachment GetAttachment(Component& c) {
  Params params(2);
  params.Set(0, Var::Text("untouched").v);
  params.Set(1, Var::Text("untouched").v);
  Var result;
  Attachment got;
  got.outcome.hr = c.ext->CallAsFunc(c.Method("GetAttachment"), &result.v, &params.array);
  got.outcome.value = result.v.vt == VT_I4 ? result.v.lVal : -999;
  got.folder = params.Get(0).Utf8Text();
  got.name = params.Get(1).Utf8Text();
  return got;
}

// Mode can be read only with a record current; CreateMessage makes one, and
// it refuses to while the component is connected for receiving.
[[maybe_unused]] std::int32_t ModeAfterReset(Component& c) {
  if (c.Call("CreateMessage", {"0", "0"}) != S_OK) {
    c.TakeReports();
    return -1;
  }
  Var mode;
  c.Get("Mode", mode);
  return mode.v.vt == VT_I4 ? mode.v.lVal : -999;
}

[[maybe_unused]] bool Connect(Component& c, const char* address) {
  Var result;
  return c.Call("ConnectForReply", {address, "tester", "secret"}, result) == S_OK &&
         result.v.lVal == 1;
}

[[maybe_unused]] std::string Simple(int n) {
  return "From: Sender " + std::to_string(n) + " <s" + std::to_string(n) +
         "@example.org>\r\nSubject: message " + std::to_string(n) +
         "\r\n\r\nbody " + std::to_string(n) + "\r\n";
}

TEST(ReceiveWithoutMail, NothingToGiveAndNoConnection) {
  Component c;
  EXPECT_EQ(c.Call("SelectMessages"), E_FAIL);
  EXPECT_EQ(c.TakeReports(), std::vector<std::string>{kNotConnected});

  const Outcome next = CallForValue(c, "GetMessage");
  EXPECT_EQ(next.hr, S_OK);
  EXPECT_EQ(next.value, 0);
  const Outcome has = CallForValue(c, "MessageHaveAttach");
  EXPECT_EQ(has.hr, S_OK);
  EXPECT_EQ(has.value, 0);
  const Attachment none = GetAttachment(c);
  EXPECT_EQ(none.outcome.hr, S_OK);
  EXPECT_EQ(none.outcome.value, 0);
  EXPECT_EQ(none.folder, "untouched");
  EXPECT_EQ(none.name, "untouched");
  EXPECT_TRUE(c.TakeReports().empty());

  EXPECT_EQ(c.Call("Delete"), E_FAIL);
  EXPECT_EQ(c.TakeReports(), std::vector<std::string>{kCannotDelete});

  // A record made for sending is no received message: no attachment to give.
  ASSERT_EQ(c.Call("CreateMessage", {"0", "0"}), S_OK);
  EXPECT_EQ(CallForValue(c, "MessageHaveAttach").value, 0);
  EXPECT_EQ(GetAttachment(c).outcome.value, 0);
}

#ifdef TAVREL_HAVE_PEERS

// Every message as the script reads it, against what Python composed: the
// charsets and transfer codes, the malformed messages among the good ones,
// and every attachment's bytes inside its message's Attachment folder.
TEST(ReceiveMailbox, ComposedMailReadsBackExactly) {
  peers::TempFolder composed;
  ComposedMailbox mailbox;
  std::string error;
  ASSERT_TRUE(ComposeMailbox(composed.Path(), mailbox, error)) << error;
  peers::Pop3Server pop;
  ASSERT_TRUE(pop.Start(kPop3Address, 110, "tester", "secret", mailbox.raw));
  ScratchTemp temp;
  auto c = std::make_unique<Component>();
  ASSERT_TRUE(Connect(*c, kPop3Address));

  const Outcome selected = CallForValue(*c, "SelectMessages");
  ASSERT_EQ(selected.hr, S_OK) << pop.ServerLog();
  EXPECT_EQ(selected.value, 1);
  EXPECT_TRUE(c->TakeReports().empty());
  EXPECT_EQ(TextOf(*c, "ServerResponseLine").substr(0, 3), "+OK") << "the reply to the last RETR";

  std::vector<std::string> folders;
  for (std::size_t i = 0; i < mailbox.expected.size(); ++i) {
    const ExpectedMessage& want = mailbox.expected[i];
    SCOPED_TRACE("message " + std::to_string(i + 1) + ": " + want.subject);
    ASSERT_EQ(CallForValue(*c, "GetMessage").value, 1);
    EXPECT_EQ(TextOf(*c, "SubjectMessage"), want.subject);
    EXPECT_EQ(TextOf(*c, "Client"), want.client);
    EXPECT_EQ(TextOf(*c, "From"), " ") << "a received message has no From of its own";
    const std::string text = TextOf(*c, "TextMessage");
    EXPECT_EQ(want.text.empty() ? text : Normalised(text), want.text.empty() ? " " : want.text);
    EXPECT_NE(TextOf(*c, "Header").find("tester@example.org"), std::string::npos);

    EXPECT_EQ(CallForValue(*c, "MessageHaveAttach").value, want.attachments.empty() ? 0 : 1);
    for (const auto& [name, bytes] : want.attachments) {
      const Attachment got = GetAttachment(*c);
      ASSERT_EQ(got.outcome.value, 1) << name;
      EXPECT_EQ(got.name, name);
      EXPECT_EQ(got.folder.rfind(temp.Path(), 0), 0u) << got.folder;
      EXPECT_EQ(got.folder.substr(got.folder.size() - 11), "Attachment" + std::string(1, got.folder.back()));
      EXPECT_EQ(ReadFileBytes(got.folder + got.name), bytes) << got.folder + got.name;
      folders.push_back(got.folder);
    }
    const Attachment after = GetAttachment(*c);
    EXPECT_EQ(after.outcome.hr, S_OK);
    EXPECT_EQ(after.outcome.value, 0);
    EXPECT_EQ(after.name, "untouched") << "nothing more to hand out, nothing written";
  }
  EXPECT_EQ(CallForValue(*c, "GetMessage").value, 0);
  Var subject;
  EXPECT_EQ(c->Get("SubjectMessage", subject), E_FAIL);
  EXPECT_EQ(c->TakeReports(), std::vector<std::string>{kNoMessage});
  // Each message has its own folder.
  for (std::size_t i = 1; i < folders.size(); ++i) {
    if (folders[i] != folders[i - 1]) {
      EXPECT_NE(folders[i], folders[0]);
    }
  }

  EXPECT_FALSE(temp.Leftovers().empty());
  c.reset();  // Done
  EXPECT_EQ(temp.Leftovers(), std::vector<std::string>{});
  EXPECT_EQ(temp.WorkFolders(), std::vector<std::string>{});
}

// Three messages: progress on the status line, the walk and its end, and
// Client against From; then a second SelectMessages over the same mailbox.
TEST(ReceiveMailbox, ThreeMessagesWalkedThenSelectedAgain) {
  peers::Pop3Server pop;
  ASSERT_TRUE(pop.Start(kPop3Address, 110, "tester", "secret", {Simple(1), Simple(2), Simple(3)}));
  ScratchTemp temp;
  Component c;
  ASSERT_TRUE(Connect(c, kPop3Address));
  c.host.statusTexts.clear();

  const Outcome selected = CallForValue(c, "SelectMessages");
  ASSERT_EQ(selected.hr, S_OK);
  EXPECT_EQ(selected.value, 1);
  EXPECT_EQ(c.host.statusTexts,
            (std::vector<std::string>{"Идет получение сообщения (1 из 3)",
                                      "Идет получение сообщения (2 из 3)",
                                      "Идет получение сообщения (3 из 3)", ""}));
  Var early;
  EXPECT_EQ(c.Get("SubjectMessage", early), E_FAIL) << "no GetMessage yet";
  EXPECT_EQ(c.TakeReports(), std::vector<std::string>{kNoMessage});

  for (int n = 1; n <= 3; ++n) {
    ASSERT_EQ(CallForValue(c, "GetMessage").value, 1) << n;
    EXPECT_EQ(TextOf(c, "SubjectMessage"), "message " + std::to_string(n));
    EXPECT_EQ(TextOf(c, "Client"), "Sender " + std::to_string(n) + " <s" + std::to_string(n) + "@example.org>");
    EXPECT_EQ(TextOf(c, "From"), " ");
    EXPECT_EQ(Normalised(TextOf(c, "TextMessage")), "body " + std::to_string(n));
    Var mode;
    c.Get("Mode", mode);
    EXPECT_EQ(mode.v.lVal, 2);
  }
  EXPECT_EQ(CallForValue(c, "GetMessage").value, 0);
  EXPECT_EQ(CallForValue(c, "GetMessage").value, 0) << "the walk does not start over";
  Var late;
  EXPECT_EQ(c.Get("SubjectMessage", late), E_FAIL);
  EXPECT_EQ(c.TakeReports(), std::vector<std::string>{kNoMessage});

  const std::size_t firstRound = temp.Leftovers().size();
  EXPECT_EQ(firstRound, 3u) << "per message its folder, and no copy of the message";
  EXPECT_EQ(temp.LeftoverFiles(), std::vector<std::string>{});
  ASSERT_EQ(CallForValue(c, "SelectMessages").value, 1);
  EXPECT_EQ(temp.Leftovers().size(), 2 * firstRound) << "both downloads stay until emptied";
  ASSERT_EQ(CallForValue(c, "GetMessage").value, 1) << "the records were replaced and rewound";
  EXPECT_EQ(TextOf(c, "SubjectMessage"), "message 1");
  EXPECT_TRUE(c.TakeReports().empty());

  EXPECT_EQ(c.Call("Disconnect"), S_OK);
  EXPECT_EQ(temp.Leftovers(), std::vector<std::string>{});
  EXPECT_EQ(pop.MaildirFileCount(), 3) << "nothing was deleted";
}

TEST(ReceiveMailbox, DeleteOfTheSecondTakesEffectAtDisconnect) {
  peers::Pop3Server pop;
  ASSERT_TRUE(pop.Start(kPop3Address, 110, "tester", "secret", {Simple(1), Simple(2), Simple(3)}));
  ScratchTemp temp;
  Component c;
  ASSERT_TRUE(Connect(c, kPop3Address));
  ASSERT_EQ(CallForValue(c, "SelectMessages").value, 1);
  ASSERT_EQ(CallForValue(c, "GetMessage").value, 1);
  ASSERT_EQ(CallForValue(c, "GetMessage").value, 1);
  const std::string reply = TextOf(c, "ServerResponseLine");
  EXPECT_EQ(c.Call("Delete"), S_OK);
  EXPECT_TRUE(c.TakeReports().empty());
  EXPECT_EQ(TextOf(c, "ServerResponseLine"), reply) << "Delete leaves the last reply alone";
  EXPECT_EQ(TextOf(c, "SubjectMessage"), "message 2") << "the record stays";
  EXPECT_EQ(pop.MaildirFileCount(), 3) << "removed only at QUIT";

  EXPECT_EQ(c.Call("Disconnect"), S_OK);
  EXPECT_EQ(pop.MaildirFileCount(), 2);
  ASSERT_TRUE(Connect(c, kPop3Address));
  ASSERT_EQ(CallForValue(c, "SelectMessages").value, 1);
  std::vector<std::string> subjects;
  while (CallForValue(c, "GetMessage").value == 1) subjects.push_back(TextOf(c, "SubjectMessage"));
  EXPECT_EQ(subjects, (std::vector<std::string>{"message 1", "message 3"}));
}

TEST(ReceiveMailbox, DeleteBeforeAnyGetMessageFailsAndResets) {
  peers::Pop3Server pop;
  ASSERT_TRUE(pop.Start(kPop3Address, 110, "tester", "secret", {Simple(1), Simple(2)}));
  ScratchTemp temp;
  Component c;
  ASSERT_TRUE(Connect(c, kPop3Address));
  ASSERT_EQ(CallForValue(c, "SelectMessages").value, 1);
  EXPECT_EQ(c.Call("Delete"), E_FAIL) << "DELE 0 is refused";
  EXPECT_EQ(c.TakeReports(), std::vector<std::string>{kCannotDelete});
  EXPECT_EQ(CallForValue(c, "GetMessage").value, 0) << "the store was emptied";
  EXPECT_EQ(temp.Leftovers(), std::vector<std::string>{});
  EXPECT_EQ(ModeAfterReset(c), 0);
  EXPECT_EQ(pop.MaildirFileCount(), 2);
}

// The scripted server's side of a POP3 session up to STAT, then the rows'
// own ending.
std::string Session(const std::string& afterStat) {
  return "send +OK ready\\r\\n\nrecv\nsend +OK\\r\\n\nrecv\nsend +OK logged in\\r\\n\nrecv\n" +
         afterStat;
}

struct ScriptedCase {
  const char* name;
  std::string script;
  HRESULT hr;
  std::int32_t value;
  std::vector<std::string> reports;
  bool quitArrives;  // the connection is still there to carry QUIT
};

TEST(ReceiveScripted, EmptyMailboxAndFailuresCloseAndClean) {
  const std::string one = "send +OK 30 octets\\r\\nSubject: one\\r\\n\\r\\nbody\\r\\n.\\r\\n\n";
  const ScriptedCase cases[] = {
      {"empty mailbox", Session("send +OK 0 0\\r\\n\n"), S_OK, 0, {}, true},
      {"STAT refused", Session("send -ERR maildrop locked\\r\\n\n"), E_FAIL, 0, {}, true},
      {"STAT unreadable", Session("send +OK\\r\\n\nrecv\nsend +OK\\r\\n\n"), S_OK, 0, {}, true},
      {"RETR refused", Session("send +OK 2 60\\r\\n\nrecv\n" + one +
                               "recv\nsend -ERR no such message\\r\\n\n"),
       E_FAIL, 0, {kCannotReceive}, true},
      {"RETR cut midway", Session("send +OK 2 60\\r\\n\nrecv\n" + one +
                                  "recv\nsend +OK\\r\\nSubject: two\\r\\n\\r\\npart of\nclose\n"),
       E_FAIL, 0, {kCannotReceive}, false},
  };
  for (const ScriptedCase& row : cases) {
    SCOPED_TRACE(row.name);
    peers::FaultServer server;
    ASSERT_TRUE(server.Start(kScriptedAddress, 110, row.script));
    ScratchTemp temp;
    auto c = std::make_unique<Component>();
    ASSERT_TRUE(Connect(*c, kScriptedAddress));
    c->host.statusTexts.clear();
    const Outcome selected = CallForValue(*c, "SelectMessages");
    EXPECT_EQ(selected.hr, row.hr);
    EXPECT_EQ(selected.value, row.value);
    EXPECT_EQ(c->TakeReports(), row.reports);
    EXPECT_EQ(CallForValue(*c, "GetMessage").value, 0);
    EXPECT_EQ(temp.LeftoverFiles(), std::vector<std::string>{}) << "message files go at once";
    bool ended = false;
    const std::string sent = server.Received(1, 5000, &ended);
    EXPECT_TRUE(ended) << "the connection was closed";
    EXPECT_NE(sent.find("STAT\r\n"), std::string::npos) << sent;
    if (row.quitArrives) {
      EXPECT_NE(sent.find("\r\nQUIT\r\n"), std::string::npos) << sent;
    }
    EXPECT_EQ(ModeAfterReset(*c), 0);
    c.reset();
    EXPECT_EQ(temp.Leftovers(), std::vector<std::string>{}) << "Done removes the folders too";
  }
}

// The copies, the reply address and the HTML of received mail: Cc and
// Reply-To decoded, no blind copies, the HTML read from its file when asked
// for; a message without them reads " " as an empty text does.
TEST(ReceiveMailbox, CopiesReplyAddressAndHtml) {
  const std::string withAll =
      "From: Sender <s@example.org>\r\n"
      "To: tester@example.org\r\n"
      "Cc: =?utf-8?b?0JzQsNGA0LjRjw==?= <maria@example.org>, b@example.org\r\n"
      "Reply-To: =?koi8-r?b?8NLPxMHWySDP1MTFzA==?= <sales@example.org>\r\n"
      "Subject: html\r\n"
      "Message-ID: <order-17@shop.example>\r\n"
      "X-Priority: 2 (High)\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n"
      "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n"
      "--b1\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
      "<html><body><p>\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82</p></body></html>\r\n"
      "--b1--\r\n";
  peers::Pop3Server pop;
  // RFC 6532: a UTF-8 header as an SMTPUTF8 session delivers it, with an
  // A-label domain, which reads as it stands (as mail readers show it).
  const std::string utf8Header =
      "From: \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD <\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD@xn--80a1acny.xn--80adxhks>\r\n"
      "To: info@xn--80aairftm.xn--p1ai\r\nSubject: \xD0\xA1\xD1\x87\xD1\x91\xD1\x82\r\n\r\nbody\r\n";
  ASSERT_TRUE(pop.Start(kPop3Address, 110, "tester", "secret", {withAll, Simple(2), utf8Header}));
  ScratchTemp temp;
  Component c;
  ASSERT_TRUE(Connect(c, kPop3Address));
  ASSERT_EQ(CallForValue(c, "SelectMessages").value, 1) << pop.ServerLog();

  ASSERT_EQ(CallForValue(c, "GetMessage").value, 1);
  EXPECT_EQ(TextOf(c, "CopyTo"), "Мария <maria@example.org>, b@example.org");
  EXPECT_EQ(TextOf(c, "ReplyTo"), "Продажи отдел <sales@example.org>");
  EXPECT_EQ(TextOf(c, "BlindCopyTo"), " ");
  EXPECT_NE(TextOf(c, "HtmlMessage").find("Привет</p>"), std::string::npos) << TextOf(c, "HtmlMessage");
  EXPECT_EQ(Normalised(TextOf(c, "TextMessage")), "Привет");
  // The sender's priority and the id a reply names in InReplyTo.
  EXPECT_EQ(TextOf(c, "MessageID"), "<order-17@shop.example>");
  Var priority;
  ASSERT_EQ(c.Get("Priority", priority), S_OK);
  EXPECT_EQ(priority.v.vt == VT_I4 ? priority.v.lVal : -999, 1);
  // What a script writes replaces the file's text in its copy of the record.
  ASSERT_EQ(c.Set("HtmlMessage", Var::Text("<b>своё</b>").v), S_OK);
  EXPECT_EQ(TextOf(c, "HtmlMessage"), "<b>своё</b>");

  ASSERT_EQ(CallForValue(c, "GetMessage").value, 1);
  for (const char* property : {"CopyTo", "BlindCopyTo", "ReplyTo", "HtmlMessage", "MessageID"})
    EXPECT_EQ(TextOf(c, property), " ") << property;
  Var normal;
  ASSERT_EQ(c.Get("Priority", normal), S_OK);
  EXPECT_EQ(normal.v.vt == VT_I4 ? normal.v.lVal : -999, 0);

  ASSERT_EQ(CallForValue(c, "GetMessage").value, 1);
  EXPECT_EQ(TextOf(c, "Client"), "Иван <иван@xn--80a1acny.xn--80adxhks>");
  EXPECT_EQ(TextOf(c, "SubjectMessage"), "Счёт");
  EXPECT_TRUE(c.TakeReports().empty());
}

// Every golden case through Dovecot, each split as it arrives: its folder
// holds the tree its message file gives (header.msg, Text, Html and
// Attachment, byte for byte) beside the text the case's record gives, and
// the script gets its attachments in the record's order. A case whose last line has no line end cannot
// travel by POP3 unchanged (the server completes the line) and stays with
// the file tests.
TEST(ReceiveMailbox, GoldenCasesGiveTheTreesOfTheirFiles) {
  namespace fs = std::filesystem;
  // The records keep windows-1251; the script reads UTF-8.
  const auto utf8 = [](const std::string& cp1251) {
    platform::CodePageDecoder decoder(1251);
    std::u16string units;
    decoder.Feed(cp1251, units);
    decoder.Finish(units);
    return tools::Utf16ToUtf8(units.data(), units.size());
  };
  struct Case {
    std::string name;
    fs::path dir;
    std::string header;  // tree/header.msg, which tells the folders apart
  };
  std::vector<Case> cases;
  std::vector<std::string> raw;
  for (const auto& entry : fs::directory_iterator(fs::path(SourceDir()) / ".." / "data")) {
    const fs::path dir = entry.path();
    if (!fs::exists(dir / "message.eml") || !fs::exists(dir / "tree")) continue;
    const std::string message = mime::test::ReadBytes(dir / "message.eml");
    if (message.size() < 2 || message.compare(message.size() - 2, 2, "\r\n") != 0) continue;
    cases.push_back({dir.filename().string(), dir, mime::test::ReadBytes(dir / "tree" / "header.msg")});
    raw.push_back(message);
  }
  ASSERT_GT(cases.size(), 20u);
  peers::Pop3Server pop;
  ASSERT_TRUE(pop.Start(kPop3Address, 110, "tester", "secret", raw));
  ScratchTemp temp;
  Component c;
  ASSERT_TRUE(Connect(c, kPop3Address));
  ASSERT_EQ(CallForValue(c, "SelectMessages").value, 1) << pop.ServerLog();
  EXPECT_TRUE(c.TakeReports().empty());

  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_EQ(CallForValue(c, "GetMessage").value, 1);
    std::string names;
    for (Attachment got = GetAttachment(c); got.outcome.value == 1; got = GetAttachment(c))
      names += got.name + "\n";
    if (fs::exists(cases[i].dir / "record" / "attachments")) {
      EXPECT_EQ(names, utf8(mime::test::ReadBytes(cases[i].dir / "record" / "attachments")));
    }
  }
  std::vector<bool> matched(cases.size(), false);
  for (const std::string& name : temp.LeftoverFolders()) {
    const fs::path folder = fs::path(temp.Path() + name);
    const std::string header = mime::test::ReadBytes(folder / "header.msg");
    std::size_t i = 0;
    while (i < cases.size() && (matched[i] || cases[i].header != header)) ++i;
    ASSERT_LT(i, cases.size()) << "a folder of no case: " << name << "\n" << header;
    matched[i] = true;
    // text.msg is the record's text where it is made of several parts, or
    // of the HTML alone: the golden record says what it holds.
    auto got = mime::test::Tree(folder);
    for (auto it = got.begin(); it != got.end(); ++it) {
      if (it->first != "text.msg") continue;
      const fs::path record = cases[i].dir / "record";
      if (fs::exists(record / "text")) {
        EXPECT_EQ(it->second, mime::test::ReadBytes(record / "text")) << cases[i].name;
      } else if (fs::exists(record / "html")) {
        EXPECT_EQ(it->second, mime::RenderHtmlAsText(mime::test::ReadBytes(record / "html"))) << cases[i].name;
      }
      got.erase(it);
      break;
    }
    EXPECT_EQ(got, mime::test::Tree(cases[i].dir / "tree")) << cases[i].name;
  }
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_TRUE(matched[i]) << "no folder for " << cases[i].name;
}

#else  // no peers: the server-backed cases are listed, and say why they do not run

#define TAVREL_PEER_TEST(suite, name)                                                     \
  TEST(suite, name) {                                                                     \
    TAVREL_SKIP_PLATFORM() << "Dovecot and the scripted server are started from Linux tests only"; \
  }
TAVREL_PEER_TEST(ReceiveMailbox, ComposedMailReadsBackExactly)
TAVREL_PEER_TEST(ReceiveMailbox, ThreeMessagesWalkedThenSelectedAgain)
TAVREL_PEER_TEST(ReceiveMailbox, DeleteOfTheSecondTakesEffectAtDisconnect)
TAVREL_PEER_TEST(ReceiveMailbox, DeleteBeforeAnyGetMessageFailsAndResets)
TAVREL_PEER_TEST(ReceiveScripted, EmptyMailboxAndFailuresCloseAndClean)
TAVREL_PEER_TEST(ReceiveMailbox, CopiesReplyAddressAndHtml)
TAVREL_PEER_TEST(ReceiveMailbox, GoldenCasesGiveTheTreesOfTheirFiles)

#endif  // TAVREL_HAVE_PEERS

}  // namespace
}  // namespace tavrel::testing
