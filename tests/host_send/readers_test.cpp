// A table of messages composed through the component's members, sent to a
// real SMTP server (aiosmtpd on loopback) and read back by independent
// readers (check_readers.py): Python's email package with policy.default,
// the wire's line rules, and SpamAssassin's stock rules. Every charset with
// each transfer encoding it allows, against plain, many-recipient, HTML and
// attachment messages.
#include <gtest/gtest.h>
#include "skip.h"

#include <cstdio>
#include <string>
#include <vector>

#include "component.h"
#include "peers/peers.h"
#include "send_calls.h"
#include "send_support.h"

namespace tavrel::testing {
namespace {

const char* const kCharsetNames[] = {"windows-1251", "koi8-r", "iso-8859-5",     "cp866",
                                     "x-mac-cyrillic", "utf-7", "utf-8", "iso-10646-ucs-2"};

struct Address {
  std::string name, mailbox;
};

std::string Line(const std::vector<Address>& list, const char* separator = ", ") {
  std::string line;
  for (const Address& a : list) {
    if (!line.empty()) line += separator;
    if (a.name.empty()) {
      line += a.mailbox;
    } else {
      // Names with a comma or period go in quotes, as a script writes them.
      const bool quote = a.name.find_first_of(",.;") != std::string::npos;
      line += (quote ? "\"" + a.name + "\"" : a.name) + " <" + a.mailbox + ">";
    }
  }
  return line;
}

std::string Json(const std::vector<Address>& list) {
  std::string out = "[";
  for (const Address& a : list) {
    if (out.size() > 1) out += ", ";
    out += "[" + JsonString(a.name) + ", " + JsonString(a.mailbox) + "]";
  }
  return out + "]";
}

std::string Repeat(const std::string& piece, std::size_t characters) {
  std::string out;
  while (out.size() < characters) out += piece;
  return out;
}

struct Attachment {
  std::string name, path;
  std::string shown;  // given to AddAttachment; name is then what arrives
};

struct Image {
  std::string path, contentId;
};

struct Message {
  std::string what;
  int charset = 0, transfer = 0;
  Address from;
  std::vector<Address> to, cc, bcc, replyTo;
  std::string subject, text, html;
  std::vector<Attachment> attachments;
  std::vector<Image> images;
  std::vector<std::pair<std::string, std::string>> fields;  // AddHeader
  int priority = 0;
  Address receipt;
  std::string inReplyTo;  // as written; the brackets as it arrives
  // Rules a reader may fire for a reason that lies in the test's own text.
  std::vector<std::pair<std::string, std::string>> rules;
};

// A 300-character subject of Cyrillic words, digits and punctuation.
std::string LongSubject() {
  const std::string s = Repeat("Отчёт о поставках за квартал, филиал номер ", 800);
  std::string cut;
  // Characters, not bytes: the UTF-8 source holds two bytes per letter.
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size() && count < 300; ++count) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
    cut += s.substr(i, length);
    i += length;
  }
  return cut;
}

// SpamAssassin knows no charset of that name and reads the UTF-16 text as
// bytes: every other byte a NUL, capitals and marks out of place.
const char kNoUcs2[] = "the charset name iso-10646-ucs-2 is unknown to SpamAssassin";

const char kHtml[] =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
    "<title>Письмо</title></head><body><p>Добрый день, коллеги!</p>"
    "<p>Счёт за <b>март</b> во вложении.</p></body></html>";
// What a reader shows of kHtml as plain text, so the two alternatives agree.
const char kHtmlAsText[] = "Добрый день, коллеги!\r\n\r\nСчёт за март во вложении.";

// An invoice's HTML as accounting systems send it: a logo at the top, a
// letter, the table of goods and a link to the shop. Filters score a short
// HTML text beside an image, a real invoice is long enough.
std::string InvoiceHtml() {
  std::string rows;
  for (int i = 1; i <= 60; ++i) {
    rows += "<tr><td>" + std::to_string(i) + "</td><td>Бумага офисная А4, 500 листов, марка " +
            std::to_string(100 + i) + "</td><td>10 шт.</td><td>2 500,00</td></tr>\r\n";
  }
  return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
         "<title>Счёт</title></head><body><p><img src=\"cid:logo@firm.example\" alt=\"Ромашка\"></p>"
         "<p>Добрый день, Мария!</p><p>Направляем счёт 17 от 03.03.2026 на оплату поставки товара "
         "по договору 77. Просим оплатить счёт в течение пяти банковских дней.</p><table>" +
         rows +
         "</table><p>Каталог товаров и цены: <a href=\"https://shop.example/catalog\">shop.example</a>."
         "</p><p>С уважением, бухгалтерия ООО Ромашка</p></body></html>";
}
const char kInvoiceText[] =
    "Добрый день, Мария!\r\n\r\nНаправляем счёт 17 от 03.03.2026 на оплату поставки товара по "
    "договору 77. Просим оплатить счёт в течение пяти банковских дней.\r\n\r\n"
    "Каталог товаров и цены: https://shop.example/catalog\r\n\r\nС уважением, бухгалтерия ООО Ромашка";

class ReadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PythonAvailable()) TAVREL_SKIP_WITHOUT_PEER() << "Python's email package is not available here";
  }

  std::vector<Message> Table() {
    const std::string cyrillicFile = temp.Path() + "Счёт за март.pdf";
    const std::string asciiFile = temp.Path() + "data.bin";
    EXPECT_TRUE(WriteBytes(cyrillicFile, RandomBytes(5000, 3)));
    EXPECT_TRUE(WriteBytes(asciiFile, RandomBytes(700, 4)));
    // 5,000 characters and more; the UTF-8 source takes two bytes a letter.
    const std::string longLine = Repeat("Длинная строка без переводов. ", 9400);
    std::vector<Message> table;
    for (int charset = 0; charset <= 7; ++charset) {
      for (int transfer : {0, 1}) {
        if (charset == 7 && transfer == 1) continue;  // UCS-2 has no 8bit form
        Message plain;
        plain.what = "plain ASCII";
        plain.charset = charset;
        plain.transfer = transfer;
        plain.from = {"Bench Robot", "robot@example.com"};
        plain.to = {{"", "maria@example.org"}};
        plain.subject = "Monthly report";
        plain.text = "Hello,\r\n\r\nthe report is ready.\r\nRegards";
        if (charset == 7) {
          plain.rules = {{"TVD_SPACE_RATIO", kNoUcs2}};
        }
        table.push_back(plain);

        Message many;
        many.what = "Cyrillic names, many recipients, copies, a long subject and a long line";
        many.charset = charset;
        many.transfer = transfer;
        many.from = {"Иван Петров", "ivan@example.com"};
        many.to = {{"Петрова, Мария", "maria@example.org"},
                   {"", "bare@example.org"},
                   {"Сидоров-Ёлкин Пётр Аркадьевич", "petr.sidorov@example.org"}};
        many.cc = {{"Бухгалтерия", "buh@example.org"}, {"A. Smith", "smith@example.net"}};
        many.bcc = {{"", "hidden@example.net"}, {"Тайный", "secret@example.net"}};
        many.replyTo = {{"Отдел продаж", "sales@example.com"}};
        many.subject = LongSubject();
        many.text = "Здравствуйте!\r\n" + longLine + "\r\nС уважением,\r\nИван";
        if (charset == 7) {
          many.rules = {{"SUBJ_ALL_CAPS", kNoUcs2}, {"TVD_SPACE_RATIO", kNoUcs2},
                        {"PLING_QUERY", kNoUcs2}};
        }
        table.push_back(many);

        Message html;
        html.what = "HTML only";
        html.charset = charset;
        html.transfer = transfer;
        html.from = {"Иван", "ivan@example.com"};
        html.to = {{"Мария", "maria@example.org"}};
        html.subject = "Счёт за март";
        html.html = kHtml;
        if (charset == 7) {
          html.rules = {{"SUBJ_ALL_CAPS", kNoUcs2}, {"TVD_SPACE_RATIO", kNoUcs2}};
        }
        table.push_back(html);

        Message mixed = html;
        mixed.what = "HTML, text and attachments";
        mixed.text = kHtmlAsText;
        mixed.attachments = {{"Счёт за март.pdf", cyrillicFile, ""}, {"data.bin", asciiFile, ""}};
        table.push_back(mixed);
      }
    }
    // The business layouts: shown names (one that needs several encoded
    // words, one with a "/"), an inline logo, the script's own fields, the
    // priority, a read receipt and the reply's id, in three charsets.
    const std::string logo = temp.Path() + "logo.png";
    const std::string stamp = temp.Path() + "stamp.png";
    const std::string tempFile = temp.Path() + "tmp4F2A.pdf";
    EXPECT_TRUE(WriteBytes(logo, RandomBytes(3000, 5)));
    EXPECT_TRUE(WriteBytes(stamp, RandomBytes(400, 6)));
    EXPECT_TRUE(WriteBytes(tempFile, RandomBytes(2000, 7)));
    const std::string longName =
        "Счёт-фактура № 1234567 от 03.03.2026 на поставку товара по договору 77-2025, "
        "полная версия с приложениями.pdf";
    for (const auto& [charset, transfer] : {std::pair{0, 0}, std::pair{6, 1}, std::pair{1, 0}}) {
      Message invoice;
      invoice.what = "invoice: HTML with an inline logo, shown names, fields, priority, receipt, reply";
      invoice.charset = charset;
      invoice.transfer = transfer;
      invoice.from = {"Бухгалтерия", "buh@example.com"};
      invoice.to = {{"Мария", "maria@example.org"}};
      invoice.subject = "Счёт на оплату";
      invoice.html = InvoiceHtml();
      invoice.text = kInvoiceText;
      invoice.images = {{logo, "logo@firm.example"}};
      invoice.attachments = {{"Счёт 17 от 03.03.2026.pdf", tempFile, "Счёт 17 от 03.03.2026.pdf"},
                             {longName, tempFile, longName},
                             {"Акт 12_2026.pdf", tempFile, "Акт 12/2026.pdf"}};
      invoice.fields = {{"X-Invoice", "17"}, {"Organization", "ООО Ромашка"}};
      invoice.priority = 1;
      invoice.receipt = {"Бухгалтерия", "buh@example.com"};
      invoice.inReplyTo = "order-17@shop.example";
      table.push_back(invoice);

      Message related = invoice;
      related.what = "HTML with two inline images and no attachment, low priority";
      related.attachments.clear();
      related.images.push_back({stamp, "stamp"});
      related.priority = 2;
      related.receipt = {};
      related.inReplyTo = "<order-18@shop.example>";
      table.push_back(related);

      Message plainImage;
      plainImage.what = "an inline image without HTML";
      plainImage.charset = charset;
      plainImage.transfer = transfer;
      plainImage.from = invoice.from;
      plainImage.to = invoice.to;
      plainImage.subject = "Логотип";
      plainImage.text = "Логотип во вложении.";
      plainImage.images = {{logo, "logo"}};
      table.push_back(plainImage);
    }
    return table;
  }

  // Creates the message through the members, as a script does.
  void Create(const Message& m) {
    const std::string from = m.from.name + " <" + m.from.mailbox + ">";
    ASSERT_TRUE(CreateFilled(c, m.charset, m.transfer, from, Line(m.to), m.subject, m.text));
    // One list written with ";" as a script may.
    const std::pair<const char*, std::string> lists[] = {{"CopyTo", Line(m.cc, "; ")},
                                                         {"BlindCopyTo", Line(m.bcc)},
                                                         {"ReplyTo", Line(m.replyTo)},
                                                         {"HtmlMessage", m.html}};
    for (const auto& [property, value] : lists) {
      if (!value.empty()) {
        ASSERT_EQ(c.Set(property, Var::Text(value).v), S_OK) << property;
      }
    }
    for (const Attachment& a : m.attachments) {
      if (a.shown.empty()) {
        ASSERT_EQ(c.Call("AddAttachment", {a.path}), S_OK);
      } else {
        ASSERT_EQ(c.Call("AddAttachment", {a.path, a.shown}), S_OK);
      }
    }
    for (const Image& i : m.images) ASSERT_EQ(c.Call("AddInlineImage", {i.path, i.contentId}), S_OK);
    for (const auto& [name, value] : m.fields) ASSERT_EQ(c.Call("AddHeader", {name, value}), S_OK);
    if (m.priority != 0) {
      ASSERT_EQ(c.Set("Priority", Var::Int(m.priority).v), S_OK);
    }
    if (!m.receipt.mailbox.empty()) {
      ASSERT_EQ(c.Set("ReadReceiptTo", Var::Text(Line({m.receipt})).v), S_OK);
    }
    if (!m.inReplyTo.empty()) {
      ASSERT_EQ(c.Set("InReplyTo", Var::Text(m.inReplyTo).v), S_OK);
    }
  }

  std::string Expectation(const Message& m) {
    std::string json = "{\"from\": [" + JsonString(m.from.name) + ", " + JsonString(m.from.mailbox) +
                       "], \"to\": " + Json(m.to) + ", \"cc\": " + Json(m.cc) +
                       ", \"reply_to\": " + Json(m.replyTo) + ", \"bcc\": [";
    for (std::size_t i = 0; i < m.bcc.size(); ++i) json += (i ? ", " : "") + JsonString(m.bcc[i].mailbox);
    json += "], \"subject\": " + JsonString(m.subject);
    json += ", \"text\": " + (m.text.empty() ? std::string("null") : JsonString(m.text));
    json += ", \"html\": " + (m.html.empty() ? std::string("null") : JsonString(m.html));
    json += ", \"attachments\": [";
    for (std::size_t i = 0; i < m.attachments.size(); ++i)
      json += std::string(i ? ", " : "") + "{\"name\": " + JsonString(m.attachments[i].name) +
              ", \"file\": " + JsonString(m.attachments[i].path) + "}";
    json += "], \"images\": [";
    for (std::size_t i = 0; i < m.images.size(); ++i) {
      const std::string& path = m.images[i].path;
      json += std::string(i ? ", " : "") + "{\"cid\": " + JsonString(m.images[i].contentId) +
              ", \"name\": " + JsonString(path.substr(path.rfind('/') + 1)) +
              ", \"file\": " + JsonString(path) + "}";
    }
    json += "], \"fields\": [";
    for (std::size_t i = 0; i < m.fields.size(); ++i)
      json += std::string(i ? ", " : "") + "[" + JsonString(m.fields[i].first) + ", " +
              JsonString(m.fields[i].second) + "]";
    json += "], \"priority\": " + std::to_string(m.priority);
    json += ", \"receipt\": " + (m.receipt.mailbox.empty() ? std::string("null") : Json({m.receipt}));
    json += ", \"in_reply_to\": " +
            (m.inReplyTo.empty() ? std::string("null")
                                 : JsonString(m.inReplyTo[0] == '<' ? m.inReplyTo : "<" + m.inReplyTo + ">"));
    json += ", \"charset\": " + JsonString(kCharsetNames[m.charset]);
    // An 8bit text with lines over 998 bytes goes quoted-printable.
    const bool longLines = m.text.size() > 2000;
    json += ", \"encoding\": " + JsonString(m.transfer == 0 || longLines ? "quoted-printable" : "8bit");
    json += ", \"rules\": {";
    for (std::size_t i = 0; i < m.rules.size(); ++i)
      json += (i ? ", " : "") + JsonString(m.rules[i].first) + ": " + JsonString(m.rules[i].second);
    return json + "}}";
  }

  PrivateTemp temp;  // first: the component reads the folder in Init
  Component c;
  peers::SmtpSink smtp;
  peers::TempFolder work;
};

TEST_F(ReadersTest, EveryCharsetAndKindOfMessageReadsBackCleanly) {
  const std::vector<Message> table = Table();
  ASSERT_TRUE(smtp.Start("127.0.0.85", 25));
  ASSERT_TRUE(ConnectForSending(c, "127.0.0.85"));
  for (const Message& m : table) ASSERT_NO_FATAL_FAILURE(Create(m)) << m.what;
  Var result;
  ASSERT_EQ(c.Call("Send", {}, result), S_OK) << ::testing::PrintToString(c.TakeReports());
  ASSERT_EQ(smtp.MessageCount(), static_cast<int>(table.size()));
  // MessageID tells the Message-ID of the last message sent.
  const std::string last = smtp.Data(static_cast<int>(table.size()));
  const std::size_t at = last.find("\r\nMessage-ID: ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(TextOf(c, "MessageID"), last.substr(at + 14, last.find("\r\n", at + 2) - at - 14));
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::string n = work.Path() + "/" + std::to_string(i + 1);
    ASSERT_TRUE(WriteBytes(n + ".eml", smtp.Data(static_cast<int>(i) + 1)));
    ASSERT_TRUE(WriteBytes(n + ".env.json", smtp.Envelope(static_cast<int>(i) + 1)));
    ASSERT_TRUE(WriteBytes(n + ".expect.json", Expectation(table[i])));
  }
  const char* source = std::getenv("TAVREL_SOURCE_DIR");
  const std::string command = std::string("/usr/bin/python3 '") + (source ? source : ".") +
                              "/tests/host_send/check_readers.py' '" + work.Path() + "' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char block[4096];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;) output.append(block, got);
  const int status = pclose(pipe);
  // One line per problem, "n: what", so each row can name its message.
  std::vector<std::string> byMessage(table.size() + 1);
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = output.substr(start, end - start);
    const std::size_t n = std::strtoul(line.c_str(), nullptr, 10);
    byMessage[n < byMessage.size() ? n : 0] += line + "\n";
  }
  EXPECT_EQ(byMessage[0], "") << "the checker itself";
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(byMessage[i + 1], "") << table[i].what << ", charset " << table[i].charset
                                    << ", transfer " << table[i].transfer;
  }
  EXPECT_EQ(status == 0, output.empty()) << output;
}

}  // namespace
}  // namespace tavrel::testing
