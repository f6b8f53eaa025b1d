// Received text in charsets beyond our eight, read by the system's
// converter, and UTF-8 behind labels that hide it: the Text file, the
// Subject and the attachment name as the host gets them, in both builds.
#include <gtest/gtest.h>

#include <string>

#include "mime/parse_received.h"
#include "mime/parse_support.h"

namespace tavrel::mime {
namespace {

using test::Scratch;

// Six letters at one byte each. The cases below spell the same word as twelve bytes of UTF-8,
// beginning with D0 9F for the letter that is CF here.
const std::string kPrivet = "\xCF\xF0\xE8\xE2\xE5\xF2";  // windows-1251

struct BodyCase {
  const char* what;
  // Each line brings its own CR LF, so the test adds just the one that makes the blank line before
  // the body.
  std::string partHeader;  // Content-Type and transfer encoding lines
  std::string body;
  std::string text;        // the Text file
};

TEST(ReceivedCharsets, TextBodies) {
  const BodyCase cases[] = {
      {"Latin-1 letters windows-1251 lacks are placeholders, not wrong letters",
       "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n",
       "Andr=E9 M=FCller =A9 =AB1=BB\r\n", "Andr? M?ller \xA9 \xAB" "1\xBB\r\n"},
      {"KOI8-U keeps its Ukrainian letters",
       "Content-Type: text/plain; charset=\"koi8-u\"\r\n",
       "\xB7\xD6\xC1\xCB \xA6 \xAD\r\n", "\xAF\xE6\xE0\xEA \xB3 \xB4\r\n"},
      {"windows-1252 quotes and euro",
       "Content-Type: text/plain; charset=windows-1252\r\n", "\x93Q\x94 \x80\r\n", "\x93Q\x94 \x88\r\n"},
      {"a two-byte charset, one placeholder per character",
       "Content-Type: text/plain; charset=gb2312\r\nContent-Transfer-Encoding: base64\r\n",
       "1tDOxCBvaw0K\r\n", "?? ok\r\n"},
      {"iso-2022-jp keeps its shift across the line end",
       "Content-Type: text/plain; charset=iso-2022-jp\r\n",
       "\x1B$BF|\r\nK\\\x1B(B ok\r\n", "?\r\n? ok\r\n"},
      {"iso-2022-jp keeps the NEC row's numero sign",
       "Content-Type: text/plain; charset=ISO-2022-JP\r\n", "\x1B$B-b\x1B(B15\r\n", "\xB9" "15\r\n"},
      {"ISO-8859-16 quotes are not Cyrillic letters",
       "Content-Type: text/plain; charset=iso-8859-16\r\n", "\xA5Ro\xBAu\xB5 \xA4\r\n",
       "\x84Ro?u\x94 \x88\r\n"},
      {"windows-874 Thai letters are placeholders",
       "Content-Type: text/plain; charset=windows-874\r\n", "\xA1\xD2\xC3 1\r\n", "??? 1\r\n"},
      {"TIS-620 the same", "Content-Type: text/plain; charset=TIS-620\r\n", "\xA1\xD2\xC3\r\n", "???\r\n"},
      {"ISO-8859-8-I Hebrew letters are placeholders",
       "Content-Type: text/plain; charset=iso-8859-8-i\r\n", "\xF9\xEC\xE5\xED\r\n", "????\r\n"},
      {"windows-1258 keeps its last letter",
       "Content-Type: text/plain; charset=windows-1258\r\n", "Vi\xEAt Nam", "Vi?t Nam"},
      {"UTF-8 labelled iso-8859-1",
       "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n", kPrivet + "\r\n"},
      {"UTF-8 labelled us-ascii", "Content-Type: text/plain; charset=us-ascii\r\n",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n", kPrivet + "\r\n"},
      {"UTF-8 without a label", "Content-Type: text/plain\r\n",
       "a\r\n\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n", "a\r\n" + kPrivet + "\r\n"},
      {"windows-1251 without a label stays", "Content-Type: text/plain\r\n", kPrivet + "\r\n", kPrivet + "\r\n"},
      {"a label of our eight stays, even when the bytes are valid UTF-8",
       "Content-Type: text/plain; charset=windows-1251\r\n", "\xD0\x9F\xD1\x80\r\n", "\xD0\x9F\xD1\x80\r\n"},
  };
  for (const BodyCase& c : cases) {
    Scratch scratch;
    ReceivedMessageFiles record;
    const std::string message = "Subject: t\r\n" + c.partHeader + "\r\n" + c.body;
    ASSERT_TRUE(ReadReceivedMessage(scratch.Message(message), scratch.FolderArg(), record)) << c.what;
    ASSERT_EQ(record.textFiles.size(), 1u) << c.what;
    EXPECT_EQ(test::ReadNamed(record.textFiles[0]), c.text) << c.what;
  }
}

TEST(ReceivedCharsets, SubjectsAndNames) {
  const std::pair<std::string, std::string> subjects[] = {
      {"=?iso-8859-1?q?Andr=E9?=", "Andr?"},
      {"=?koi8-u?b?t9bByw==?=", "\xAF\xE6\xE0\xEA"},
      {"=?utf-16le?b?HwRABA==?=", "\xCF\xF0"},
      {"=?utf-16?B?//4fBEAE?=", "\xCF\xF0"},
      {"=?windows-1258?Q?Vi=EAt_Nam?=", "Vi?t Nam"},
      {"Re: \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "Re: " + kPrivet},  // raw UTF-8
      {"Re: " + kPrivet, "Re: " + kPrivet},                                           // raw windows-1251
  };
  for (const auto& [raw, expected] : subjects) {
    Scratch scratch;
    ReceivedMessageFiles record;
    ASSERT_TRUE(ReadReceivedMessage(scratch.Message("Subject: " + raw + "\r\n\r\nbody\r\n"),
                                    scratch.FolderArg(), record));
    EXPECT_EQ(record.subject, expected) << raw;
  }
  const std::pair<std::string, std::string> names[] = {
      {"filename=\"\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.doc\"", "\xCE\xF2\xF7\xB8\xF2.doc"},  // raw UTF-8
      {"filename*=koi8-u''%B7%D6%C1%CB.txt", "\xAF\xE6\xE0\xEA.txt"},
      {"filename*=us-ascii''%D0%9F%D1%80.txt", "\xCF\xF0.txt"},  // UTF-8 behind us-ascii
  };
  for (const auto& [disposition, expected] : names) {
    Scratch scratch;
    ReceivedMessageFiles record;
    const std::string message =
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: application/octet-stream\r\n"
        "Content-Disposition: attachment; " + disposition + "\r\n\r\ndata\r\n--b--\r\n";
    ASSERT_TRUE(ReadReceivedMessage(scratch.Message(message), scratch.FolderArg(), record));
    ASSERT_EQ(record.attachments.size(), 1u) << disposition;
    EXPECT_EQ(record.attachments[0], expected) << disposition;
  }
}

}  // namespace
}  // namespace tavrel::mime
