// A temporary directory that fills up: the component's temporary directory
// on a 1 MB tmpfs. A message small enough to be composed in memory goes out
// all the same. A message that cannot be composed, or a mailbox that
// cannot be stored or split (whichever part fills the disk), fails the call with its documented text; what
// went out before stays the only thing sent, nothing is left behind, and the
// component works again once the files are gone. Needs root for the mount.
#include <gtest/gtest.h>
#include "skip.h"

#include <sys/statvfs.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fault_support.h"
#include "host/limits.h"
#include "platform/files.h"
#include "peers/peers.h"

namespace tavrel::testing {
namespace {

const char kSmtp[] = "127.0.0.104";
const char kPop3Full[] = "127.0.0.105";
const char kPop3Small[] = "127.0.0.106";

const char kTmpfsSize[] = "1m";

#define TAVREL_MOUNT_OR_SKIP(tmpfs)                                                  \
  SmallTmpfs tmpfs(kTmpfsSize);                                                      \
  if (!tmpfs.Mounted()) TAVREL_SKIP() << "needs a small tmpfs for the temporary "     \
                                        "directory (" << tmpfs.Why() << ")"

// Writes bytes into path until the disk takes no more.
bool FillDisk(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const std::string block(65536, 'f');
  // Each round writes a block or meets the full disk; the tmpfs is small.
  while (std::fwrite(block.data(), 1, block.size(), file) == block.size() && std::fflush(file) == 0) {
  }
  std::fclose(file);
  return true;
}

// A message that does not fit fails after the ones before it. One that fits
// the bound of composing in memory needs no disk: it goes out whole with the
// disk full, up to just under the bound, while one just over it still needs
// the disk and fails there as it always did.
TEST(FullDisk, SendOfAMessageThatDoesNotFitFailsAfterTheOnesBefore) {
  peers::SmtpSink smtp;
  TAVREL_START_PEER(smtp.Start(kSmtp, 25), "aiosmtpd");
  peers::TempFolder outside;
  const std::string attachment = outside.Path() + "/two-megabytes.bin";
  ASSERT_TRUE(WriteFile(attachment, Repeat("0123456789abcdef", 2 * 65536)));
  // 57 bytes make a base64 line of 78: the attachment's body alone is about
  // 3 KB under the bound (room for the header and the text), or past it.
  const std::size_t bound = host::limits::kMaxComposedInMemory;
  const std::string under = outside.Path() + "/under.bin";
  const std::string over = outside.Path() + "/over.bin";
  ASSERT_TRUE(WriteFile(under, Repeat("under the bound.", (bound - 3000) / 78 * 57 / 16)));
  ASSERT_TRUE(WriteFile(over, Repeat("over the bound..", (bound / 78 + 2) * 57 / 16)));
  TAVREL_MOUNT_OR_SKIP(tmpfs);

  SeededFolder temp(tmpfs.Path());
  const auto before = temp.Listing();
  {
    TempDirFor env(temp.Path());
    auto c = std::make_unique<Component>();
    ASSERT_EQ(Call(*c, "ConnectForSending", {kSmtp}).value, 1);
    ASSERT_TRUE(CreateMessage(*c, "first", "text of the first"));
    ASSERT_TRUE(CreateMessage(*c, "second", "text of the second", {attachment}));
    ASSERT_TRUE(CreateMessage(*c, "third", "text of the third"));
    EXPECT_EQ(c->Call("Send"), E_FAIL);
    EXPECT_EQ(c->TakeReports(), std::vector<std::string>{kCannotSend});
    ASSERT_EQ(smtp.MessageCount(), 1) << "only the message before the full disk";
    EXPECT_NE(smtp.Data(1).find("text of the first"), std::string::npos);
    EXPECT_EQ(ModeOf(*c), 0);
    EXPECT_EQ(temp.Leftovers(), std::vector<std::string>{});

    // The space is back: a message that fits goes out.
    ASSERT_EQ(Call(*c, "ConnectForSending", {kSmtp}).value, 1);
    ASSERT_TRUE(CreateMessage(*c, "fits", "text that fits"));
    EXPECT_EQ(c->Call("Send"), S_OK);
    EXPECT_EQ(smtp.MessageCount(), 2);

    const std::string filler = temp.Path() + "filler";
    ASSERT_TRUE(FillDisk(filler));
    const struct {
      const char* what;
      std::vector<std::string> attachments;
      const char* firstLine;  // of the attachment's base64, or nothing
      bool sent;
    } rows[] = {
        {"a text alone", {}, nullptr, true},
        {"just under the bound", {under}, "dW5kZXIgdGhlIGJvdW5kLnVuZGVyIHRoZSBib3VuZC51bmRlciB0aGUgYm91bmQudW5kZXIgdGhl", true},
        {"just over the bound", {over}, nullptr, false},
    };
    int sent = 2;
    for (const auto& row : rows) {
      SCOPED_TRACE(row.what);
      ASSERT_TRUE(CreateMessage(*c, row.what, std::string("text of ") + row.what, row.attachments));
      if (row.sent) {
        EXPECT_EQ(c->Call("Send"), S_OK);
        EXPECT_EQ(c->TakeReports(), std::vector<std::string>{});
        ASSERT_EQ(smtp.MessageCount(), ++sent);
        const std::string data = smtp.Data(sent);
        EXPECT_NE(data.find(std::string("text of ") + row.what), std::string::npos);
        if (row.firstLine != nullptr) {
          EXPECT_NE(data.find(std::string("\r\n\r\n") + row.firstLine + "\r\n"), std::string::npos);
          EXPECT_GT(data.size(), bound - 3000);
          EXPECT_LE(data.size(), bound + 2);  // and the CR LF before the end line
        }
      } else {
        EXPECT_EQ(c->Call("Send"), E_FAIL);
        EXPECT_EQ(c->TakeReports(), std::vector<std::string>{kCannotSend});
        EXPECT_EQ(smtp.MessageCount(), sent);
        EXPECT_EQ(ModeOf(*c), 0);
      }
      EXPECT_EQ(temp.Leftovers(), std::vector<std::string>{});
    }
    platform::RemoveFile(filler);
    c.reset();
  }
  EXPECT_EQ(temp.Listing(), before);
}

// A mailbox of a small message followed by a big one, served to every
// connection.
std::string TwoMessages(const std::string& small, const std::string& big) {
  std::string script =
      "send +OK ready\\r\\n\nrecv\nsend +OK user\\r\\n\nrecv\nsend +OK pass\\r\\n\n"
      "recv\nsend +OK 2 " + std::to_string(small.size() + big.size()) + "\\r\\n\n";
  for (const std::string* message : {&small, &big})
    script += "recv\nsend +OK message\\r\\n" + Quoted(*message) + ".\\r\\n\n";
  return script + "recv\nsend +OK deleted\\r\\n\nrecv\nsend +OK bye\\r\\n\n";
}

std::string Multipart(const std::string& body) {
  return "Subject: big\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n" + body;
}

TEST(FullDisk, SelectMessagesOfAMailboxThatDoesNotFitFails) {
  const std::string small = "Subject: small\r\n\r\nsmall body\r\n";
  const std::string line = std::string(98, 'x') + "\r\n";
  // Each message is split as it arrives, so the disk fills while a part
  // streams from the wire: a failure of ours, which keeps the complete
  // messages and the connection, and reads the rest of the reply.
  struct Row {
    const char* what;
    std::string big;
  } rows[] = {
      {"the text of a single part does not fit", "Subject: big\r\n\r\n" + Repeat(line, 20000)},
      {"an attachment after the text does not fit", Multipart(
           "--b\r\nContent-Type: text/plain\r\n\r\nshort text\r\n"
           "--b\r\nContent-Type: application/octet-stream\r\n"
           "Content-Disposition: attachment; filename=big.bin\r\n\r\n" + Repeat(line, 13000) +
           "--b--\r\n")},
      {"a base64 attachment does not fit", Multipart(
           "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment; filename=big.bin\r\n\r\n" +
           Repeat(std::string(76, 'A') + "\r\n", 20000) + "--b--\r\n")},
      {"a forwarded message does not fit", Multipart(
           "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\n" + Repeat(line, 13000) +
           "--b--\r\n")},
      // A preamble held back until its boundary shows up.
      {"a long preamble does not fit", Multipart(Repeat(line, 13000) +
           "--b\r\nContent-Type: text/plain\r\n\r\nafter the preamble\r\n--b--\r\n")},
  };
  peers::FaultServer good;
  TAVREL_START_PEER(good.Start(kPop3Small, 110, Pop3Serving(small)), "the scripted server");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    peers::FaultServer full;
    ASSERT_TRUE(full.Start(kPop3Full, 110, TwoMessages(small, row.big)));
    TAVREL_MOUNT_OR_SKIP(tmpfs);
    SeededFolder temp(tmpfs.Path());
    const auto before = temp.Listing();
    {
      TempDirFor env(temp.Path());
      auto c = std::make_unique<Component>();
      ASSERT_EQ(Call(*c, "ConnectForReply", {kPop3Full, "tester", "secret"}).value, 1);
      EXPECT_EQ(Call(*c, "SelectMessages").hr, E_FAIL);
      EXPECT_EQ(c->TakeReports(), std::vector<std::string>{kCannotReceive});
      ASSERT_EQ(Call(*c, "GetMessage").value, 1) << "the complete message stays";
      EXPECT_EQ(TextOf(*c, "SubjectMessage"), "small");
      Var mode;
      ASSERT_EQ(c->Get("Mode", mode), S_OK);
      EXPECT_EQ(mode.v.lVal, 2) << "still connected, so it can be deleted";
      // The rest of the big reply was read: the DELE gets its own answer.
      EXPECT_EQ(c->Call("Delete"), S_OK);
      EXPECT_EQ(c->TakeReports(), std::vector<std::string>{});
      EXPECT_EQ(Call(*c, "GetMessage").value, 0) << "nothing of the one that failed";
      EXPECT_EQ(temp.Leftovers().size(), 1u) << "the complete message's folder alone";
      ASSERT_EQ(c->Call("Disconnect"), S_OK);
      const std::string sent = full.Received(1);
      EXPECT_NE(sent.find("RETR 2\r\nDELE 1\r\nQUIT\r\n"), std::string::npos) << sent;
      EXPECT_EQ(temp.Leftovers(), std::vector<std::string>{});

      ASSERT_EQ(Call(*c, "ConnectForReply", {kPop3Small, "tester", "secret"}).value, 1);
      EXPECT_EQ(Call(*c, "SelectMessages").value, 1);
      EXPECT_EQ(Call(*c, "GetMessage").value, 1);
      EXPECT_EQ(TextOf(*c, "SubjectMessage"), "small");
      c.reset();
    }
    EXPECT_EQ(temp.Listing(), before);
  }
}

// The disk is full to its last block once the first message is in, so the
// second, which arrives whole with its end line, fails as it is split: the
// RETR of the third went out early, and its reply must be read and dropped
// before the DELE that follows. The server refuses that DELE, so a component
// out of step, taking the third message's "+OK" for the answer, would show.
TEST(FullDisk, LocalFailureAfterTheNextRetrWentEarly) {
  TAVREL_MOUNT_OR_SKIP(tmpfs);
  SeededFolder temp(tmpfs.Path());
  const auto before = temp.Listing();
  {
    struct statvfs disk {};
    ASSERT_EQ(statvfs(tmpfs.Path().c_str(), &disk), 0);
    const std::size_t block = disk.f_bsize;
    const std::size_t space = static_cast<std::size_t>(disk.f_bavail) * block;
    ASSERT_GT(space, 64 * block);
    // Its text takes all blocks but one and half of that one is spare
    // either way; header.msg takes the last. The mark of the object's own
    // folder takes one block before them.
    const std::string line = std::string(98, 'x') + "\r\n";
    const std::size_t textSize = space - 2 * block - block / 2;
    const std::string first = "Subject: first\r\n\r\n" + Repeat(line, textSize / line.size()) +
                              std::string(textSize % line.size(), 'y') + "\r\n";
    const std::string second = "Subject: second\r\n\r\nsecond body\r\n";
    const std::string third = "Subject: third\r\n\r\nthird body\r\n";
    std::string script =
        "send +OK ready\\r\\n\nrecv\nsend +OK user\\r\\n\nrecv\nsend +OK pass\\r\\n\n"
        "recv\nsend +OK 3 1000\\r\\n\n";
    for (const std::string* message : {&first, &second, &third})
      script += "recv\nsend +OK message\\r\\n" + Quoted(*message) + ".\\r\\n\n";
    script += "recv\nsend -ERR refused here\\r\\n\nrecv\nsend +OK bye\\r\\n\n";
    peers::FaultServer server;  // its own files stay off the small disk
    ASSERT_TRUE(server.Start(kPop3Full, 110, script));
    TempDirFor env(temp.Path());
    auto c = std::make_unique<Component>();
    UseShortTimeouts(*c);
    ASSERT_EQ(Call(*c, "ConnectForReply", {kPop3Full, "tester", "secret"}).value, 1);
    EXPECT_EQ(Call(*c, "SelectMessages").hr, E_FAIL) << "the second message must not fit";
    EXPECT_EQ(c->TakeReports(), std::vector<std::string>{kCannotReceive});
    EXPECT_EQ(TextOf(*c, "ServerResponseLine"), "+OK message") << "the reply to RETR 2, as before";
    ASSERT_EQ(Call(*c, "GetMessage").value, 1) << server.Received(1);
    EXPECT_EQ(TextOf(*c, "SubjectMessage"), "first");
    EXPECT_EQ(c->Call("Delete"), E_FAIL) << "the DELE got the server's own answer";
    EXPECT_EQ(c->TakeReports(), std::vector<std::string>{kCannotDelete});
    const std::string sent = server.Received(1);
    EXPECT_NE(sent.find("RETR 2\r\nRETR 3\r\nDELE 1\r\nQUIT\r\n"), std::string::npos) << sent;
    EXPECT_EQ(temp.Leftovers(), std::vector<std::string>{});
    c.reset();
  }
  EXPECT_EQ(temp.Listing(), before);
}

}  // namespace
}  // namespace tavrel::testing
