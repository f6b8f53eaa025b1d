// The header block of a received message as header.msg and the record hold
// it: encoded words decoded in place, and never a line the wire did not have.
#include <gtest/gtest.h>

#include <string>

#include "mime/address.h"
#include "mime/parse_received.h"
#include "mime/compose_support.h"
#include "mime/parse_support.h"

namespace tavrel::mime {
namespace {

using test::Scratch;

std::size_t CountLines(const std::string& block) {
  std::size_t lines = 0;
  for (std::size_t at = block.find("\r\n"); at != std::string::npos; at = block.find("\r\n", at + 2)) ++lines;
  return lines;
}

struct ForgeryCase {
  const char* what;
  std::string header;        // the wire's header lines, each ending in CR LF
  std::string subject;       // as the record gives it
  std::string from;
};

// Encoded words (and a raw bare LF) that decode to line breaks, as an
// attacker forges a sender that only this component would show.
TEST(HeaderForgery, DecodedLineBreaksNeverMakeFields) {
  const std::string realFrom = "From: Real <real@sender.test>\r\n";
  const ForgeryCase cases[] = {
      {"CR and LF in two adjacent words of one charset",
       "Subject: =?utf-8?b?SW52b2ljZQ0=?= =?utf-8?b?CkZyb206IEJvc3MgPGJvc3NAY29ycC50ZXN0Pg0=?=\r\n" + realFrom,
       "Invoice  From: Boss <boss@corp.test>", "Real <real@sender.test>"},
      {"CR and LF in words of two charsets",
       "Subject: =?utf-8?b?SW52b2ljZQ0=?= =?iso-8859-1?q?=0AFrom:_Boss_<boss@corp.test>?=\r\n" + realFrom,
       "Invoice  From: Boss <boss@corp.test>", "Real <real@sender.test>"},
      {"CR LF in a display name",
       "From: =?utf-8?q?Maria=0D=0AX-Approved:_yes?= <maria@example.test>\r\n",
       "", "\"Maria  X-Approved: yes\" <maria@example.test>"},
      {"encoded CR followed by a raw bare LF",
       "Subject: =?utf-8?q?Invoice=0D?=\nFrom: Boss <boss@corp.test>\r\n" + realFrom,
       "Invoice  From: Boss <boss@corp.test>", "Real <real@sender.test>"},
      {"bare CR and LF without any encoded word",
       "Subject: one\rtwo\nFrom: Boss <boss@corp.test>\r\n" + realFrom,
       "one two From: Boss <boss@corp.test>", "Real <real@sender.test>"},
      {"NUL and line breaks in UCS-2 and Q words",
       "Subject: =?iso-10646-ucs-2?b?AEEADQAKAEI=?= =?koi8-r?q?C=00D?=\r\n" + realFrom,
       "A  BC D", "Real <real@sender.test>"},
      {"the same encoded value in two fields",
       "Subject: =?utf-8?q?a=0Db?=\r\nX-Copy: =?utf-8?q?a=0Db?=\r\nSubject: =?utf-8?q?c?=\r\n" + realFrom,
       "a b;c", "Real <real@sender.test>"},
  };
  for (const ForgeryCase& c : cases) {
    Scratch scratch;
    ReceivedMessageFiles record;
    ASSERT_TRUE(ReadReceivedMessage(scratch.Message(c.header + "\r\nbody\r\n"), scratch.FolderArg(), record))
        << c.what;
    EXPECT_EQ(record.subject, c.subject) << c.what;
    EXPECT_EQ(record.from, c.from) << c.what;
    EXPECT_EQ(CountLines(record.header), CountLines(c.header)) << c.what;
    std::string rest = record.header;
    for (std::size_t at; (at = rest.find("\r\n")) != std::string::npos;) rest.replace(at, 2, "|");
    EXPECT_EQ(rest.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << c.what;
    EXPECT_EQ(record.header.find("\r\nX-Approved"), std::string::npos) << c.what;
    EXPECT_EQ(record.header.find("\r\nFrom: Boss"), std::string::npos) << c.what;
  }
}


// The sender's field as readers take it: the line before it that readers
// skip, blanks before its colon, and a decoded display name that holds
// specials quoted, so every address field is an address line again.
constexpr const char* kIvanovWord = "=?utf-8?B?0JjQstCw0L3QvtCyLCDQmNCy0LDQvQ==?=";  // "Иванов, Иван"

TEST(ReceivedHeader, FieldsAsReadersTakeThem) {
  const std::string ivanov = test::Cp("\"Иванов, Иван\" <ivanov@example.ru>");
  struct Row {
    const char* what;
    std::string header;
    std::string from;     // the record's sender
    std::string subject;
    bool oneMailbox = true;  // the value works as Client as it is
  } rows[] = {
      {"an encoded word holding a comma", "From: =?utf-8?B?0JjQstCw0L3QvtCyLCDQmNCy0LDQvQ==?= <ivanov@example.ru>\r\nSubject: s\r\n", ivanov, "s"},
      {"an encoded word inside quotes stays quoted", "From: \"=?utf-8?B?0JjQstCw0L3QvtCyLCDQmNCy0LDQvQ==?=\" <ivanov@example.ru>\r\n", ivanov, ""},
      {"a Q word holding the comma itself", "From: =?utf-8?Q?Ivanov,_Ivan?= <ivanov@example.ru>\r\n",
       "\"Ivanov, Ivan\" <ivanov@example.ru>", ""},
      {"quotes and backslashes are escaped", "From: =?utf-8?B?SXZhbiAidGhlIiBcIEdyZWF0?= <ivan@example.ru>\r\n",
       "\"Ivan \\\"the\\\" \\\\ Great\" <ivan@example.ru>", ""},
      {"a decoded name without specials is not quoted", "From: =?utf-8?B?0JjQstCw0L0=?= <ivan@example.ru>\r\n",
       test::Cp("Иван <ivan@example.ru>"), ""},
      // The sender's own malformed line is not mended.
      {"a plain name is left as it was", "From: Ivanov, Ivan <ivanov@example.ru>\r\n",
       "Ivanov, Ivan <ivanov@example.ru>", "", false},
      {"an mbox From line first", "From ivanov@example.ru Sat Mar  7 10:00:00 2026\r\nFrom: a@example.ru\r\nSubject: s\r\n",
       "a@example.ru", "s"},
      {"blank lines first", " \r\n\t\r\nFrom: a@example.ru\r\nSubject: s\r\n", "a@example.ru", "s"},
      {"blanks before the colon", "From : a@example.ru\r\nSubject \t : s\r\n", "a@example.ru", "s"},
      {"a group's name is not quoted", "From: =?utf-8?B?0JrQvtC80LDQvdC00LA=?=: " + std::string(kIvanovWord) +
       " <ivanov@example.ru>;\r\n", test::Cp("Команда: ") + ivanov + ";", "", false},
  };
  for (const Row& row : rows) {
    Scratch scratch;
    ReceivedMessageFiles record;
    ASSERT_TRUE(ReadReceivedMessage(scratch.Message(row.header + "\r\nbody\r\n"), scratch.FolderArg(), record))
        << row.what;
    EXPECT_EQ(record.from, row.from) << row.what;
    EXPECT_EQ(record.subject, row.subject) << row.what;
    std::vector<std::string> mailboxes;
    if (!row.oneMailbox) continue;
    EXPECT_TRUE(EnvelopeMailboxes(record.from, mailboxes)) << row.what;
    EXPECT_EQ(mailboxes.size(), 1u) << row.what;
  }
}

// Every address field, and every address of a list.
TEST(ReceivedHeader, EveryAddressFieldIsAnAddressLine) {
  const std::string word = "=?utf-8?B?0JjQstCw0L3QvtCyLCDQmNCy0LDQvQ==?=";
  const std::string header = "From: " + word + " <a@example.ru>\r\nTo: " + word + " <b@example.ru>, c@example.ru,\r\n " +
                             word + " <d@example.ru>\r\nCC: " + word + " <e@example.ru>\r\nReply-To: " + word +
                             " <f@example.ru>\r\nSubject: " + word + "\r\n";
  Scratch scratch;
  ReceivedMessageFiles record;
  ASSERT_TRUE(ReadReceivedMessage(scratch.Message(header + "\r\nbody\r\n"), scratch.FolderArg(), record));
  const std::string name = test::Cp("\"Иванов, Иван\"");
  EXPECT_EQ(record.header, "From: " + name + " <a@example.ru>\r\nTo: " + name + " <b@example.ru>, c@example.ru, " +
                               name + " <d@example.ru>\r\nCC: " + name + " <e@example.ru>\r\nReply-To: " + name +
                               " <f@example.ru>\r\nSubject: " + test::Cp("Иванов, Иван") + "\r\n");
  std::vector<std::string> mailboxes;
  EXPECT_TRUE(EnvelopeMailboxes(record.header.substr(record.header.find("To: ") + 4,
                                                     record.header.find("\r\nCC") - record.header.find("To: ") - 4),
                                mailboxes));
  EXPECT_EQ(mailboxes.size(), 3u);
}

}  // namespace
}  // namespace tavrel::mime
