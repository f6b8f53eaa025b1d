// Punycode against the samples of RFC 3492 7.1, both ways; domains of the
// code page to A-labels as IDNA2008 with the UTS-46 mapping gives them; the
// addresses built on them; and the checks of the fields a script adds.
#include <gtest/gtest.h>

#include <string>

#include "mime/added_fields.h"
#include "mime/address.h"
#include "mime/compose_support.h"
#include "mime/idn.h"

namespace tavrel::mime {
namespace {

using test::Cp;

// The tests climb from the encoding of one label to whole domains, then to mailboxes and address
// fields, so a fault low down shows in the later tests too. Domains and mailboxes are written as
// UTF-8 literals and converted with Cp, because the functions take windows-1251. Where an output
// is preset to "untouched", a refused input must leave it so. The last tests cover the names,
// values and identifiers of added fields and the priority read from a received message.
TEST(Punycode, Rfc3492Samples) {
  struct Row {
    std::u32string text;
    // Basic characters come first, then a "-" and the digits for the others. Text with no basic
    // characters has no delimiter, as in "80aairftm", and text made only of them still ends in
    // one, so "-> $1.00 <-" gains a final "-". Case is kept: the "B" of the fourth sample stays a
    // capital.
    std::string code;
  };
  const Row rows[] = {
      {U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064A\u061F",
       "egbpdaj6bu4bxfgehfvwxn"},
      {U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
      {U"\u043F\u043E\u0447\u0435\u043C\u0443\u0436\u0435\u043E\u043D\u0438\u043D\u0435\u0433\u043E"
       U"\u0432\u043E\u0440\u044F\u0442\u043F\u043E\u0440\u0443\u0441\u0441\u043A\u0438",
       "b1abfaaepdrnnbgefbadotcwatmq2g4l"},
      {U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
      {U"-> $1.00 <-", "-> $1.00 <--"},
      {U"\u043C\u0430\u0433\u0430\u0437\u0438\u043D", "80aairftm"},
  };
  for (const Row& row : rows) {
    std::string code;
    ASSERT_TRUE(PunycodeEncode(row.text, code)) << row.code;
    EXPECT_EQ(code, row.code);
    std::u32string text;
    ASSERT_TRUE(PunycodeDecode(row.code, text)) << row.code;
    EXPECT_EQ(text, row.text) << row.code;
  }
  // Outside the basic set, a digit missing at the end, an overflow, longer than a label.
  std::u32string text;
  // "b" shows the missing digit: it stands for 1, the first threshold is also 1, and only a digit
  // below the threshold ends a number, so another has to follow.
  for (const char* bad : {"a\xC3\xA9-b", "80aairft!", "b", "99999999999"})
    EXPECT_FALSE(PunycodeDecode(bad, text)) << bad;
  // Each "a" is a complete number of value zero, so the string is well formed and only its length,
  // one over the 63 of a label, is wrong.
  EXPECT_FALSE(PunycodeDecode(std::string(64, 'a'), text));
  std::string code;
  // Every letter outside the basic set costs at least one digit, so 64 of them cannot fit into 63
  // characters.
  EXPECT_FALSE(PunycodeEncode(std::u32string(64, U'\u0430'), code));
}

TEST(DomainToAscii, Table) {
  struct Row {
    const char* domain;  // UTF-8 source, converted to windows-1251
    const char* ascii;   // nullptr: refused
  };
  // Labels are mapped first and encoded only if something outside ASCII remains: "№1" turns into
  // "no1" and gets no "xn--". A label that is already encoded passes through beside one that is
  // not. Refused are empty labels, including the one after a final dot, a hyphen at either end or
  // in both the third and fourth places, and characters a host name cannot hold.
  const Row rows[] = {
      {"магазин.рф", "xn--80aairftm.xn--p1ai"},
      {"МАГАЗИН.РФ", "xn--80aairftm.xn--p1ai"},
      {"почта.москва", "xn--80a1acny.xn--80adxhks"},
      {"пример.испытание", "xn--e1afmkfd.xn--80akhbyknj4f"},
      {"ёлка.рф", "xn--80atc1g.xn--p1ai"},
      {"Київ.укр", "xn--b1alf1j.xn--j1amh"},
      {"ґанок.укр", "xn--80auie62b.xn--j1amh"},
      {"abc-где.рф", "xn--abc--o4dgh.xn--p1ai"},
      {"почта.Example.com", "xn--80a1acny.example.com"},
      {"почта.xn--p1ai", "xn--80a1acny.xn--p1ai"},
      {"ма\u00ADгазин.рф", "xn--80aairftm.xn--p1ai"},   // soft hyphen: ignored
      {"№1.рф", "no1.xn--p1ai"},                          // spelt out
      {"l\u00B7l.рф", "xn--ll-0ea.xn--p1ai"},             // middle dot between two l
      {"a\u00B7b.рф", nullptr},
      {"магазин..рф", nullptr},
      {".рф", nullptr},
      {"магазин.рф.", nullptr},
      {"-магазин.рф", nullptr},
      {"магазин-.рф", nullptr},
      {"ма--газин.рф", nullptr},
      {"мага зин.рф", nullptr},
      {"магазин_1.рф", nullptr},
      {"«магазин».рф", nullptr},
      {"магазин\u2014.рф", nullptr},
  };
  for (const Row& row : rows) {
    // Preset so that a refusal which still writes to the output is noticed.
    std::string ascii = "untouched";
    const bool ok = DomainToAscii(Cp(row.domain), ascii);
    EXPECT_EQ(ok, row.ascii != nullptr) << row.domain;
    EXPECT_EQ(ascii, row.ascii ? row.ascii : "untouched") << row.domain;
  }
  // 63 characters is the most a label may take once encoded.
  std::string ascii;
  // This label is well inside the limit: 4 characters for "xn--", 40 letters, the delimiter and 4
  // digits for "ж" make 49.
  EXPECT_TRUE(DomainToAscii(Cp(std::string(40, 'a') + "ж.рф"), ascii)) << ascii;
  std::string label;
  for (int i = 0; i < 60; ++i) label += "ж";
  // Sixty letters would fit if counted as written, but "xn--" and at least one digit for each make
  // 64 or more, so the limit applies to the encoded form.
  EXPECT_FALSE(DomainToAscii(Cp(label + ".рф"), ascii));
}

TEST(WireMailbox, InternationalAddresses) {
  struct Row {
    const char* mailbox;
    const char* wire;  // nullptr: refused
    // True only when the local part has characters outside ASCII. A domain never causes it, since
    // it is turned into A-labels, whereas a local part has no such form and goes out as UTF-8.
    bool utf8;
  };
  const Row rows[] = {
      {"info@магазин.рф", "info@xn--80aairftm.xn--p1ai", false},
      {"ivan@почта.москва", "ivan@xn--80a1acny.xn--80adxhks", false},
      {"иван@почта.москва", "\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD@xn--80a1acny.xn--80adxhks", true},
      {"иван.петров@example.com", "\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD.\xD0\xBF\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2@example.com", true},
      {"user@example.com", "user@example.com", false},
      {"и..в@example.com", nullptr, false},
      {"и в@example.com", nullptr, false},
      {"info@мага зин.рф", nullptr, false},
      {"info@", nullptr, false},
  };
  for (const Row& row : rows) {
    std::string wire;
    bool utf8 = false;
    EXPECT_EQ(WireMailbox(Cp(row.mailbox), wire, utf8), row.wire != nullptr) << row.mailbox;
    // For a refused mailbox neither the wire form nor the flag is checked.
    if (row.wire == nullptr) continue;
    EXPECT_EQ(wire, row.wire);
    EXPECT_EQ(utf8, row.utf8) << row.mailbox;
  }
  // The envelope form refuses a UTF-8 local part unless the caller can send it.
  std::vector<std::string> boxes;
  const std::string line = Cp("Иван <иван@почта.москва>, info@магазин.рф");
  // One mailbox that needs UTF-8 fails the whole line, although the second address could be sent.
  // Passing the flag's address, as below, is how a caller accepts such mailboxes and learns that
  // there is one.
  EXPECT_FALSE(EnvelopeMailboxes(line, boxes));
  bool utf8 = false;
  ASSERT_TRUE(EnvelopeMailboxes(line, boxes, &utf8));
  EXPECT_TRUE(utf8);
  // Envelope entries carry angle brackets and no display name; at() throws if the second mailbox
  // is missing.
  EXPECT_EQ(boxes.at(1), "<info@xn--80aairftm.xn--p1ai>");
  // The name and the domain are encoded in different ways: the name becomes an encoded word in the
  // charset chosen by the last argument, the domain A-labels. Seven bytes of name are two groups
  // of three and one over, hence the "==".
  EXPECT_EQ(AddressField("To", Cp("Магазин <info@магазин.рф>"), 0),
            "To: =?windows-1251?b?zODj4Ofo7Q==?= <info@xn--80aairftm.xn--p1ai>");
}

TEST(AddedFields, NamesValuesAndIds) {
  for (const char* name : {"X-Invoice", "Organization", "List-Unsubscribe", "x-1c-doc#7"})
    EXPECT_TRUE(IsAddableFieldName(name)) << name;
  // Reserved names match in any case, as "from" and "SUBJECT" show, and "content-x" is refused
  // although it is no known field, so the whole "Content-" prefix is closed.
  for (const char* name : {"", "X Invoice", "X:Y", "from", "SUBJECT", "Content-Type", "content-x",
                           "Message-ID", "MIME-Version", "Bcc", "X-Priority", "Importance",
                           "Priority", "Disposition-Notification-To", "In-Reply-To", "References",
                           "Reply-To", "X-Mailer", "Date", "Cc", "To"})
    EXPECT_FALSE(IsAddableFieldName(name)) << name;
  // 76 characters is the longest name accepted.
  EXPECT_TRUE(IsAddableFieldName(std::string(76, 'X')));
  EXPECT_FALSE(IsAddableFieldName(std::string(77, 'X')));
  EXPECT_FALSE(IsAddableFieldName(Cp("Х-Счёт")));
  EXPECT_TRUE(IsAddableFieldValue(Cp("Счёт № 17")));
  // The length is given for the last value because a plain literal would end at the NUL and test
  // only "a".
  for (const std::string& value : {std::string("a\rb"), std::string("a\nb"), std::string("a\0b", 3)})
    EXPECT_FALSE(IsAddableFieldValue(value));

  struct IdRow {
    const char* text;
    const char* id;
  };
  // Surrounding blanks are dropped and missing brackets added, but a bracket on one side only is
  // refused. Inside there must be exactly one "@" and no blanks, and the left side may not start
  // with a dot.
  const IdRow ids[] = {
      {"<order-17@shop.example>", "<order-17@shop.example>"},
      {"order-17@shop.example", "<order-17@shop.example>"},
      {"  <a.b@[127.0.0.1]> ", "<a.b@[127.0.0.1]>"},
      {"<a@b", nullptr},
      {"a@b>", nullptr},
      {"<ab>", nullptr},
      {"<a b@c>", nullptr},
      {"<a@b@c>", nullptr},
      {"<.a@b>", nullptr},
      {"<>", nullptr},
      {"", nullptr},
  };
  for (const IdRow& row : ids) {
    std::string id = "untouched";
    EXPECT_EQ(NormalizeMessageId(row.text, id), row.id != nullptr) << row.text;
    EXPECT_EQ(id, row.id ? row.id : "untouched") << row.text;
  }
  std::string cid;
  // A content id is returned without brackets, the reverse of a message id, and needs no "@", so
  // "logo" alone will do.
  EXPECT_TRUE(NormalizeContentId("<logo@firm.ru>", cid));
  EXPECT_EQ(cid, "logo@firm.ru");
  EXPECT_TRUE(NormalizeContentId("logo", cid));
  for (const std::string& bad : {std::string(), std::string("<>"), std::string("lo go"), std::string("a@b@c"), std::string("a\"b"), Cp("лого")})
    EXPECT_FALSE(NormalizeContentId(bad, cid)) << bad;
}

TEST(AddedFields, ReceivedPriority) {
  struct Row {
    const char *x, *importance, *priority;
    // 0 is normal, 1 high and 2 low.
    int expected;
  };
  // The fields are asked in the order X-Priority, Importance, Priority, and the first that gives
  // an answer decides: "3 (Normal)" beats "high", and "low" beats "urgent". An X-Priority without
  // a number, such as "x", gives none, so "urgent" then counts. Words match in any case.
  const Row rows[] = {
      {"", "", "", 0},           {"1 (Highest)", "", "", 1}, {"2", "", "", 1},
      {"3 (Normal)", "high", "", 0}, {"5 (Lowest)", "", "", 2}, {"", "High", "", 1},
      {"", "low", "urgent", 2},  {"", "", "urgent", 1},      {"", "", "Non-Urgent", 2},
      {"", "", "normal", 0},     {"x", "", "urgent", 1},
  };
  for (const Row& row : rows)
    EXPECT_EQ(ReceivedPriority(row.x, row.importance, row.priority), row.expected)
        << row.x << "|" << row.importance << "|" << row.priority;
}

}  // namespace
}  // namespace tavrel::mime
