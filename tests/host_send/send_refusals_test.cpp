// Refusals of CreateMessage, AddAttachment and Send that need no server:
// the text the host is shown, the call's result, and whether the messages
// created before survive.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "component.h"
#include "send_calls.h"
#include "send_support.h"

namespace tavrel::testing {
namespace {

const char kNoCurrent[] = "Нет текущего сообщения!";
const char kNoMessages[] = "Нет созданных сообщений!";
const char kBadHeader[] =
    "Неверный формат заголовка (Формат - \"X-Имя\", значение в одну строку; поля, которые "
    "компонента пишет сама, задаются ее свойствами)";
const char kBadContentId[] =
    "Неверный идентификатор встроенного изображения (Формат - \"logo@example.com\", у каждого "
    "изображения свой)";

struct Refusal {
  const char* what;
  // Runs after one message with the subject "kept" has been created.
  std::function<HRESULT(Component&, const PrivateTemp&)> call;
  HRESULT result;
  std::string report;  // "" for none
  bool storeKept;      // the "kept" message is still current afterwards
};

TEST(SendRefusals, TableOfCallsWithTheirTextsAndTheStoreAfterwards) {
  const std::vector<Refusal> cases = {
      {"UCS-2 with 8bit", [](Component& c, const PrivateTemp&) { return CreateMessage(c, 7, 1); },
       E_FAIL, "Недопустимая комбинация транспорта и кодировки!", true},
      {"UCS-2 with a large transfer code",
       [](Component& c, const PrivateTemp&) { return CreateMessage(c, 7, 0x7FFFFFFF); }, E_FAIL,
       "Недопустимая комбинация транспорта и кодировки!", true},
      {"UCS-2 with quoted-printable",
       [](Component& c, const PrivateTemp&) { return CreateMessage(c, 7, 0); }, S_OK, "", false},
      {"UCS-2 with a negative transfer code",
       [](Component& c, const PrivateTemp&) { return CreateMessage(c, 7, -1); }, S_OK, "", false},
      {"charset out of range is still a message",
       [](Component& c, const PrivateTemp&) { return CreateMessage(c, 99, 1); }, S_OK, "", false},
      {"attachment that does not exist",
       [](Component& c, const PrivateTemp& t) {
         return c.Call("AddAttachment", {t.Path() + "no such file"});
       },
       E_FAIL, "Файл не найден!", false},
      {"attachment that exists",
       [](Component& c, const PrivateTemp& t) {
         WriteBytes(t.Path() + "here.bin", "x");
         return c.Call("AddAttachment", {t.Path() + "here.bin"});
       },
       S_OK, "", true},
      {"a folder passes the existence test",
       [](Component& c, const PrivateTemp& t) { return c.Call("AddAttachment", {t.Folder()}); },
       S_OK, "", true},
      {"a wildcard pattern that matches passes too",
       [](Component& c, const PrivateTemp& t) {
         WriteBytes(t.Path() + "match.bin", "x");
         return c.Call("AddAttachment", {t.Path() + "ma*.bin"});
       },
       S_OK, "", true},
      {"Send while not connected",
       [](Component& c, const PrivateTemp&) { return c.Call("Send"); }, E_FAIL,
       "Не установлено подключение", false},
      // The methods that add to a message refuse without taking the store.
      {"a field the component writes itself",
       [](Component& c, const PrivateTemp&) { return c.Call("AddHeader", {"content-type", "x/y"}); },
       E_FAIL, kBadHeader, true},
      {"a field name with a space",
       [](Component& c, const PrivateTemp&) { return c.Call("ДобавитьЗаголовок", {"X Y", "1"}); },
       E_FAIL, kBadHeader, true},
      {"a field value with a line break",
       [](Component& c, const PrivateTemp&) { return c.Call("AddHeader", {"X-A", "1\r\nBcc: x@y.z"}); },
       E_FAIL, kBadHeader, true},
      {"a field of the script's own",
       [](Component& c, const PrivateTemp&) { return c.Call("AddHeader", {"X-Invoice", "Счёт 17"}); },
       S_OK, "", true},
      {"an inline image whose file is missing",
       [](Component& c, const PrivateTemp& t) {
         return c.Call("AddInlineImage", {t.Path() + "none.png", "logo"});
       },
       E_FAIL, "Файл не найден!", true},
      {"an inline image with a malformed content id",
       [](Component& c, const PrivateTemp& t) {
         WriteBytes(t.Path() + "logo.png", "x");
         return c.Call("AddInlineImage", {t.Path() + "logo.png", "my logo"});
       },
       E_FAIL, kBadContentId, true},
      {"two inline images with one content id",
       [](Component& c, const PrivateTemp& t) {
         WriteBytes(t.Path() + "logo.png", "x");
         c.Call("AddInlineImage", {t.Path() + "logo.png", "logo@firm"});
         return c.Call("AddInlineImage", {t.Path() + "logo.png", "<LOGO@firm>"});
       },
       E_FAIL, kBadContentId, true},
      {"InReplyTo that is no message id",
       [](Component& c, const PrivateTemp&) { return c.Set("InReplyTo", Var::Text("order 17").v); },
       E_FAIL, "Неверный формат идентификатора письма (Формат - \"<id@example.com>\")", true},
      {"AddHeader after Disconnect emptied the store",
       [](Component& c, const PrivateTemp&) {
         c.Call("Disconnect");
         return c.Call("AddHeader", {"X-A", "1"});
       },
       E_FAIL, kNoMessages, false},
      {"AddAttachment after Disconnect emptied the store",
       [](Component& c, const PrivateTemp& t) {
         WriteBytes(t.Path() + "here.bin", "x");
         c.Call("Disconnect");
         return c.Call("AddAttachment", {t.Path() + "here.bin"});
       },
       E_FAIL, kNoMessages, false},
  };
  for (const Refusal& k : cases) {
    SCOPED_TRACE(k.what);
    PrivateTemp temp;
    Component c;
    ASSERT_EQ(CreateMessage(c, 0, 0), S_OK);
    ASSERT_EQ(c.Set("SubjectMessage", Var::Text("kept").v), S_OK);
    EXPECT_EQ(k.call(c, temp), k.result);
    const std::vector<std::string> reports = c.TakeReports();
    EXPECT_EQ(reports, k.report.empty() ? std::vector<std::string>{}
                                        : std::vector<std::string>{k.report});
    Var subject;
    const HRESULT read = c.Get("SubjectMessage", subject);
    if (k.storeKept) {
      EXPECT_EQ(read, S_OK);
      EXPECT_EQ(subject.Utf8Text(), "kept");
    } else if (read == S_OK) {
      EXPECT_NE(subject.Utf8Text(), "kept") << "the old message is still current";
    }
    c.TakeReports();
    EXPECT_EQ(ModeAfterCreate(c), 0);
    EXPECT_EQ(temp.Count("msg*.tmp"), 0);
  }
}

// A component that never had a message answers with kNoCurrent, while one whose store was emptied
// by Disconnect answers with kNoMessages, so the two texts are not interchangeable.
TEST(SendRefusals, AddAttachmentBeforeAnyMessage) {
  PrivateTemp temp;
  Component c;
  ASSERT_TRUE(WriteBytes(temp.Path() + "a.bin", "x"));
  EXPECT_EQ(c.Call("AddAttachment", {temp.Path() + "a.bin"}), E_FAIL);
  EXPECT_EQ(c.TakeReports(), std::vector<std::string>{kNoCurrent});
  ASSERT_EQ(c.host.reports.size(), 0u);
}

TEST(SendRefusals, ReportsGoToTheErrorLogAsTheComponent) {
  Component c;
  EXPECT_EQ(c.Call("Send"), E_FAIL);
  // Asserted rather than expected, because the lines below index the first report. The list is
  // read directly since TakeReports gives only the texts.
  ASSERT_EQ(c.host.reports.size(), 1u);
  EXPECT_EQ(c.host.reports[0].wCode, 1006);
  EXPECT_EQ(c.host.reports[0].source, "Таврель");
  // A failed Send leaves the status line alone: it was never set.
  EXPECT_TRUE(c.host.statusTexts.empty());
}

}  // namespace
}  // namespace tavrel::testing
