// A temporary directory that fills up: the component's temporary directory
// on a 1 MB tmpfs. A message small enough to be composed in memory goes out
// all the same. A message that cannot be composed, or a mailbox that
// cannot be stored or split (whichever part fills the disk), fails the call with its documented text; what
// went out before stays the only thing sent, nothing is left behind, and the
// component works again once the files are gone. Needs root for the mount.
#include <gtest/gtest.h>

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
  if (!tmpfs.Mounted()) GTEST_SKIP() << "needs a small tmpfs for the temporary "     \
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
  return script + "recv\nsend +OK bye\\r\\n\n";
}

std::string Multipart(const std::string& body) {
  return "Subject: big\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n" + body;
}

TEST(FullDisk, SelectMessagesOfAMailboxThatDoesNotFitFails) {
  const std::string small = "Subject: small\r\n\r\nsmall body\r\n";
  const std::string line = std::string(98, 'x') + "\r\n";
  struct Row {
    const char* what;
    std::string big;
    // A failure after the download keeps the complete messages and the
    // connection; one during it leaves nothing.
    bool keepsTheFirst;
  } rows[] = {
      // RETR cannot store it.
      {"the message file does not fit", "Subject: big\r\n\r\n" + Repeat(line, 20000), false},
      // It is stored, but its split copy does not fit beside it.
      {"the message fits but its parts do not", "Subject: big\r\n\r\n" + Repeat(line, 6500), true},
      // The disk fills while one part of several is streamed to its file.
      {"an attachment after the text does not fit", Multipart(
           "--b\r\nContent-Type: text/plain\r\n\r\nshort text\r\n"
           "--b\r\nContent-Type: application/octet-stream\r\n"
           "Content-Disposition: attachment; filename=big.bin\r\n\r\n" + Repeat(line, 6500) +
           "--b--\r\n"), true},
      {"a forwarded message does not fit", Multipart(
           "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\n" + Repeat(line, 6500) +
           "--b--\r\n"), true},
      // A preamble held back until its boundary shows up.
      {"a long preamble does not fit", Multipart(Repeat(line, 6500) +
           "--b\r\nContent-Type: text/plain\r\n\r\nafter the preamble\r\n--b--\r\n"), true},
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
      if (row.keepsTheFirst) {
        ASSERT_EQ(Call(*c, "GetMessage").value, 1) << "the complete message stays";
        EXPECT_EQ(TextOf(*c, "SubjectMessage"), "small");
        Var mode;
        ASSERT_EQ(c->Get("Mode", mode), S_OK);
        EXPECT_EQ(mode.v.lVal, 2) << "still connected, so it can be deleted";
        EXPECT_EQ(Call(*c, "GetMessage").value, 0) << "nothing of the one that failed";
        EXPECT_EQ(temp.Leftovers().size(), 1u) << "the complete message's folder alone";
        ASSERT_EQ(c->Call("Disconnect"), S_OK);
      } else {
        EXPECT_EQ(Call(*c, "GetMessage").value, 0) << "no record survives";
        EXPECT_EQ(ModeOf(*c), 0);
      }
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

}  // namespace
}  // namespace tavrel::testing
