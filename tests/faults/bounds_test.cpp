// The limits that protect the host, each at its value and one past it,
// through the component as a host sees it: a server reply of 64 KiB, a
// message nested 64 multiparts deep, an attachment name of 200 bytes, and a
// line far longer than the parser's piece; and names that the file system or a
// winmail.dat make hard to keep.
// The modules' own tests cover the far side of each limit; these show where
// exactly the line is and that nothing given is lost on either side of it.
#include <gtest/gtest.h>
#include "skip.h"

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "charset/codecs.h"
#include "fault_support.h"
#include "peers/peers.h"

namespace tavrel::testing {
namespace {

const char kSmtp[] = "127.0.0.110";
const char kPop3[] = "127.0.0.111";

const std::size_t kReplyCap = 64 * 1024;
const std::size_t kNesting = 64;
const std::size_t kNameBytes = 200;

TEST(Bounds, ServerReplyOf64KiBIsTakenAndOneByteMoreIsAFailedRead) {
  for (const std::size_t size : {kReplyCap, kReplyCap + 1}) {
    SCOPED_TRACE(size);
    const std::string reply = "250 " + std::string(size - 6, 'y') + "\\r\\n";
    peers::FaultServer server;
    TAVREL_START_PEER(
        server.Start(kSmtp, 25, "send 220 scripted\\r\\n\nrecv\nsend " + reply + "\nrecv\nsend 221 bye\\r\\n\n"),
        "the scripted server");
    SeededFolder temp;
    TempDirFor env(temp.Path());
    Component c;
    UseShortTimeouts(c);
    const Outcome connected = Call(c, "ConnectForSending", {kSmtp});
    EXPECT_EQ(connected.hr, S_OK);
    const std::string line = TextOf(c, "ServerResponseLine");
    if (size == kReplyCap) {
      EXPECT_EQ(connected.value, 1);
      EXPECT_EQ(line.size(), size - 2);
      EXPECT_EQ(line.substr(0, 5), "250 y");
      c.Call("Disconnect");
      EXPECT_NE(server.Received(1).find("QUIT\r\n"), std::string::npos);
    } else {
      // Closed without QUIT, as after any failed opening.
      EXPECT_EQ(connected.value, 0);
      EXPECT_EQ(line, "220 scripted");
      EXPECT_EQ(server.Received(1).find("QUIT"), std::string::npos);
    }
    // One byte past the cap is no reply a server may give, and says so.
    EXPECT_EQ(c.TakeReports(),
              size == kReplyCap
                  ? std::vector<std::string>{}
                  : std::vector<std::string>{
                        "Сервер прислал ответ, не соответствующий протоколу (Ошибка сетевой подсистемы)!"});
  }
}

struct Received {
  bool selected = false;
  std::string text;
  std::vector<std::pair<std::string, std::string>> attachments;  // name, bytes
};

// One message through POP3 and SelectMessages, read back as a host reads it,
// with the temporary directory checked afterwards.
Received ReceiveOne(const std::string& message) {
  Received got;
  peers::FaultServer server;
  if (!server.Start(kPop3, 110, Pop3Serving(message))) {
    if (CanBindMailPorts()) ADD_FAILURE() << "the scripted server did not start";
    return got;
  }
  SeededFolder temp;
  const auto before = temp.Listing();
  {
    TempDirFor env(temp.Path());
    Component c;
    EXPECT_EQ(Call(c, "ConnectForReply", {kPop3, "tester", "secret"}).value, 1);
    got.selected = Call(c, "SelectMessages").value == 1 && Call(c, "GetMessage").value == 1;
    if (got.selected) {
      got.text = TextOf(c, "TextMessage");
      for (;;) {
        Params params(2);
        Var result;
        c.ext->CallAsFunc(c.Method("GetAttachment"), &result.v, &params.array);
        if (result.v.vt != VT_I4 || result.v.lVal != 1) break;
        const std::string folder = params.Get(0).Utf8Text();
        const std::string name = params.Get(1).Utf8Text();
        got.attachments.emplace_back(name, peers::ReadWholeFile(folder + name));
      }
    }
    EXPECT_EQ(c.TakeReports(), std::vector<std::string>{});
  }
  EXPECT_EQ(temp.Listing(), before);
  return got;
}

// levels multiparts, each the only part of the one outside it, around one
// text part.
std::string Nested(std::size_t levels) {
  std::string message = "Subject: nested\r\nContent-Type: multipart/mixed; boundary=b0\r\n\r\n";
  for (std::size_t i = 1; i < levels; ++i) {
    message += "--b" + std::to_string(i - 1) + "\r\nContent-Type: multipart/mixed; boundary=b" +
               std::to_string(i) + "\r\n\r\n";
  }
  message += "--b" + std::to_string(levels - 1) + "\r\nContent-Type: text/plain\r\n\r\ninnermost\r\n";
  for (std::size_t i = levels; i-- > 0;) message += "--b" + std::to_string(i) + "--\r\n";
  return message;
}

TEST(Bounds, NestingOf64IsSplitAnd65KeepsTheRestAsOnePart) {
  if (!CanBindMailPorts()) TAVREL_SKIP() << "the POP3 port needs root";
  const Received at = ReceiveOne(Nested(kNesting));
  ASSERT_TRUE(at.selected);
  EXPECT_EQ(at.text, "innermost\r\n");
  EXPECT_TRUE(at.attachments.empty());

  const Received past = ReceiveOne(Nested(kNesting + 1));
  ASSERT_TRUE(past.selected);
  // The innermost multipart stays whole, its text inside it.
  std::string kept = past.text;
  for (const auto& attachment : past.attachments) kept += attachment.second;
  EXPECT_NE(kept.find("--b64\r\nContent-Type: text/plain\r\n\r\ninnermost\r\n"), std::string::npos)
      << kept;
}

std::string WithAttachment(const std::string& name, const std::string& bytes) {
  return "Subject: named\r\nContent-Type: multipart/mixed; boundary=cut\r\n\r\n"
         "--cut\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
         "--cut\r\nContent-Type: application/octet-stream\r\n"
         "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n" + bytes +
         "\r\n--cut--\r\n";
}

TEST(Bounds, AttachmentNameOf200BytesIsKeptAnd201IsShortenedBeforeTheExtension) {
  if (!CanBindMailPorts()) TAVREL_SKIP() << "the POP3 port needs root";
  const std::string atLimit = std::string(kNameBytes - 4, 'n') + ".txt";
  const std::string pastLimit = std::string(kNameBytes - 3, 'n') + ".txt";
  const std::pair<std::string, std::string> rows[] = {
      {atLimit, atLimit},
      {pastLimit, atLimit},
  };
  for (const auto& [sent, kept] : rows) {
    SCOPED_TRACE(sent.size());
    const Received got = ReceiveOne(WithAttachment(sent, "the attached bytes"));
    ASSERT_TRUE(got.selected);
    ASSERT_EQ(got.attachments.size(), 1u);
    EXPECT_EQ(got.attachments[0].first, kept);
    // The CR LF before the boundary line is the boundary's, not the file's.
    EXPECT_EQ(got.attachments[0].second, "the attached bytes");
  }
}

// Lines are read in pieces of 8 KiB, so a 10 MB line costs no 10 MB buffer
// in the parser; the pieces must still join up into the whole text.
TEST(Bounds, TenMegabyteLineInAMessageArrivesWhole) {
  if (!CanBindMailPorts()) TAVREL_SKIP() << "the POP3 port needs root";
  std::string line;
  for (std::size_t i = 0; line.size() < 10 * 1024 * 1024; ++i) line += std::to_string(i) + ',';
  const Received got =
      ReceiveOne("Subject: long\r\nContent-Type: text/plain\r\n\r\n" + line + "\r\n");
  ASSERT_TRUE(got.selected);
  EXPECT_EQ(got.text.size(), line.size() + 2);
  EXPECT_TRUE(got.text == line + "\r\n") << "the line came back changed";
}

// 126 Cyrillic letters fit the 200-byte bound in windows-1251 but are 252
// bytes of UTF-8: with ".txt" past what a Linux name may hold. The bound
// counts UTF-8 bytes here, so the name is shortened, not the file lost.
TEST(Bounds, AttachmentNameOfLongCyrillicIsShortenedToWhatLinuxTakes) {
  if (!CanBindMailPorts()) TAVREL_SKIP() << "the POP3 port needs root";
  std::string letters;
  for (int i = 0; i < 126; ++i) letters += "\xD0\xB0";  // "а" in UTF-8
  const std::string encoded = "=?utf-8?B?" + charset::EncodeBase64(letters + ".txt") + "?=";
  const Received got = ReceiveOne(WithAttachment(encoded, "long name"));
  ASSERT_TRUE(got.selected);
  ASSERT_EQ(got.attachments.size(), 1u);
  EXPECT_EQ(got.attachments[0].first, letters.substr(0, 98 * 2) + ".txt");
  EXPECT_EQ(got.attachments[0].second, "long name");  // the CR LF before "--cut" is the boundary's
}

// Outlook's winmail.dat reaches the host as it came and as the files it
// holds; a damaged one fails nothing and gives the files before the damage.
TEST(Bounds, WinmailDatAndTheFilesInsideReachTheHost) {
  if (!CanBindMailPorts()) TAVREL_SKIP() << "the POP3 port needs root";
  const char* source = std::getenv("TAVREL_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "TAVREL_SOURCE_DIR names the source tree";
  const std::string data = std::string(source) + "/tests/data/";
  const struct {
    const char* fixture;
    std::set<std::string> names;
  } rows[] = {
      {"winmail_dat_files", {"a.txt", "winmail.dat", "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xD0\xB7\xD0\xB0 "
                                                   "\xD0\xB3\xD0\xBE\xD0\xB4.doc", "A (2).TXT"}},
      {"winmail_dat_damaged", {"winmail.dat", "first file.txt"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.fixture);
    const std::string tree = data + row.fixture + "/tree/Attachment/";
    const Received got = ReceiveOne(peers::ReadWholeFile(data + row.fixture + "/message.eml"));
    ASSERT_TRUE(got.selected);
    std::set<std::string> names;
    for (const auto& [name, bytes] : got.attachments) {
      names.insert(name);
      EXPECT_EQ(bytes, peers::ReadWholeFile(tree + name)) << name;
    }
    EXPECT_EQ(names, row.names);
  }
}

}  // namespace
}  // namespace tavrel::testing
