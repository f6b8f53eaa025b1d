// Partial delivery, delivery notifications, international domains and UTF-8
// mailboxes against a scripted SMTP server that logs every byte: the
// commands on the wire, what the script is told (and with which code), and
// RefusedRecipients and MessageID afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component.h"
#include "peers/peers.h"
#include "send_calls.h"
#include "send_support.h"
#include "skip.h"

namespace tavrel::testing {
namespace {

const char kFrom[] = "Иван <ivan@example.com>";
const char kRefused[] = "Не удается отправить сообщение (Сервер отклонил адресата): ";
const char kBadRecipient[] = "Неверный формат строки адресата (Формат - \"Имя <user@example.com>)\"";
const char kNoUtf8[] = ": сервер не принимает адреса с национальными символами до знака @ (нет SMTPUTF8)";
const char kSentWithout[] = "Письмо отправлено остальным адресатам; сервер отклонил адресата ";

const char kHelo[] = "send 220 scripted\\r\\n\nrecv\nsend 250 hello\\r\\n\n";
const char kEhloOffering[] =
    "recv\nsend 250-scripted\\r\\n250-8BITMIME\\r\\n250-DSN\\r\\n250 SMTPUTF8\\r\\n\n";
const char kEhloRefused[] = "recv\nsend 502 5.5.1 command not implemented\\r\\n\n";
const char kData[] = "recv\nsend 354 go ahead\\r\\n\nrecvdata\nsend 250 queued\\r\\n\n";
const char kOk[] = "recv\nsend 250 ok\\r\\n\n";
const char kNo[] = "recv\nsend 550 5.1.1 no such mailbox\\r\\n\n";
const char kQuit[] = "recv\nsend 221 bye\\r\\n\n";

struct Row {
  const char* what;
  std::string script;  // after the greeting and HELO
  std::string to, cc;
  int partial = 0, notify = 0;
  HRESULT result = S_OK;
  std::vector<std::pair<int, std::string>> reports;  // wCode, text
  std::string refused;                                // RefusedRecipients
  std::string wire;  // the commands from MAIL FROM to DATA or RSET
};

TEST(SendOptions, PartialDeliveryNotificationsAndInternationalAddresses) {
  const std::vector<Row> rows = {
      {"partial: the refused one is told, the others get it",
       std::string(kOk) + kOk + kNo + kOk + kData + kQuit, "a@example.org, b@example.org",
       "c@example.org", 1, 0, S_OK,
       {{1005, kSentWithout + std::string("b@example.org (550 5.1.1 no such mailbox)")}},
       "b@example.org",
       "MAIL FROM:<ivan@example.com>\r\nRCPT TO:<a@example.org>\r\nRCPT TO:<b@example.org>\r\n"
       "RCPT TO:<c@example.org>\r\nDATA\r\n"},
      {"partial, every one refused: nothing goes",
       std::string(kOk) + kNo + kNo + kOk + kQuit, "a@example.org", "b@example.org", 1, 0, E_FAIL,
       {{1006, kRefused + std::string("<a@example.org>")}}, "a@example.org, b@example.org",
       "MAIL FROM:<ivan@example.com>\r\nRCPT TO:<a@example.org>\r\nRCPT TO:<b@example.org>\r\nRSET\r\n"},
      {"all or nothing stops at the first refusal", std::string(kOk) + kNo + kOk + kQuit,
       "a@example.org, b@example.org", "", 0, 0, E_FAIL,
       {{1006, kRefused + std::string("<a@example.org>")}}, "a@example.org",
       "MAIL FROM:<ivan@example.com>\r\nRCPT TO:<a@example.org>\r\nRSET\r\n"},
      {"notifications where DSN is offered: EHLO once, NOTIFY and ENVID",
       std::string(kEhloOffering) + kOk + kOk + kData + kQuit, "a@example.org", "", 0, 3, S_OK, {},
       "", "MAIL FROM:<ivan@example.com> ENVID=<ID>\r\nRCPT TO:<a@example.org> NOTIFY=SUCCESS,FAILURE\r\nDATA\r\n"},
      {"notifications where EHLO is refused: the message goes without",
       std::string(kEhloRefused) + kOk + kOk + kData + kQuit, "a@example.org", "", 0, 7, S_OK, {}, "",
       "MAIL FROM:<ivan@example.com>\r\nRCPT TO:<a@example.org>\r\nDATA\r\n"},
      {"a Cyrillic domain in A-labels, with no EHLO", std::string(kOk) + kOk + kData + kQuit,
       "Магазин <info@магазин.рф>", "", 0, 0, S_OK, {}, "",
       "MAIL FROM:<ivan@example.com>\r\nRCPT TO:<info@xn--80aairftm.xn--p1ai>\r\nDATA\r\n"},
      {"a Cyrillic local part where SMTPUTF8 is offered",
       std::string(kEhloOffering) + kOk + kOk + kData + kQuit, "иван@почта.москва", "", 0, 0, S_OK, {}, "",
       "MAIL FROM:<ivan@example.com> SMTPUTF8 BODY=8BITMIME\r\n"
       "RCPT TO:<\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD@xn--80a1acny.xn--80adxhks>\r\nDATA\r\n"},
      {"a Cyrillic local part where it is not: refused before MAIL FROM",
       std::string(kEhloRefused) + kQuit, "a@example.org", "иван@почта.москва", 0, 0, E_FAIL,
       {{1006, kBadRecipient + std::string(kNoUtf8)}}, "", ""},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    peers::FaultServer server;
    const std::string address = "127.0.0." + std::to_string(150 + n++);
    if (!server.Start(address, 25, kHelo + row.script)) TAVREL_SKIP_WITHOUT_PEER() << "no scripted server here";
    PrivateTemp temp;
    Component c;
    ASSERT_TRUE(ConnectForSending(c, address));
    ASSERT_EQ(c.Set("PartialDelivery", Var::Int(row.partial).v), S_OK);
    ASSERT_EQ(c.Set("DeliveryNotify", Var::Int(row.notify).v), S_OK);
    ASSERT_TRUE(CreateFilled(c, 0, 0, kFrom, row.to, "subject", "text"));
    if (!row.cc.empty()) {
      ASSERT_EQ(c.Set("CopyTo", Var::Text(row.cc).v), S_OK);
    }
    EXPECT_EQ(c.Call("Send"), row.result);
    std::vector<std::pair<int, std::string>> reports;
    for (const ErrorReport& r : c.host.reports) reports.emplace_back(r.wCode, r.description);
    c.host.reports.clear();
    EXPECT_EQ(reports, row.reports);
    EXPECT_EQ(TextOf(c, "RefusedRecipients"), row.refused);
    const std::string id = TextOf(c, "MessageID");
    c.Call("Disconnect");
    const std::string seen = server.Received(1);
    std::string wire = row.wire;
    if (const std::size_t at = wire.find("<ID>"); at != std::string::npos) wire.replace(at, 4, id);
    const std::size_t mail = seen.find("MAIL FROM:");
    if (wire.empty()) {
      EXPECT_EQ(mail, std::string::npos) << seen;
      continue;
    }
    ASSERT_NE(mail, std::string::npos) << seen;
    EXPECT_EQ(seen.substr(mail, wire.size()), wire) << seen;
    if (row.result == S_OK) {
      EXPECT_NE(seen.find("\r\nMessage-ID: " + id + "\r\n"), std::string::npos) << "MessageID after Send";
    }
    EXPECT_EQ(seen.find("EHLO") != std::string::npos,
              row.notify != 0 || row.script.find("SMTPUTF8") != std::string::npos ||
                  row.script == std::string(kEhloRefused) + kQuit)
        << seen;
  }
}

}  // namespace
}  // namespace tavrel::testing
