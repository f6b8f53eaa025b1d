// Every case under tests/data/<case>/: message.eml, parsed into a folder,
// must give the tree in tree/ (header.msg, Text, Html, Attachment, and
// nothing else) and the record in record/: text (the message's text; absent when it is the
// plain rendering of the HTML, which has its own tests), html (its HTML,
// absent when none) and attachments (the names in order, one per line).
#include <gtest/gtest.h>

#include "mime/html_text.h"
#include "mime/mime_engine.h"
#include "mime/parse_received.h"
#include "parse_support.h"

namespace tavrel::mime::test {
namespace {

void ExpectTree(const fs::path& expected, const fs::path& actual, const std::string& what) {
  const auto want = Tree(expected);
  const auto got = Tree(actual);
  EXPECT_EQ(want, got) << what;
  // Text and Html files are named by the temporary-file maker.
  for (const char* sub : {"Text", "Html"}) {
    if (!fs::exists(actual / sub)) continue;
    for (const auto& entry : fs::directory_iterator(actual / sub)) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.substr(0, 3), std::string(sub) == "Text" ? "tex" : "htm") << what << " " << name;
    }
  }
}

struct Record {
  std::string text;
  std::string html;
  std::string attachments;
  bool operator==(const Record&) const = default;
};

Record Receive(const Scratch& scratch, const std::string& message, const std::string& sub) {
  const fs::path folder = scratch.root() / sub;
  fs::create_directories(folder);
  ReceivedMessageFiles files;
  Record record;
  EXPECT_TRUE(ReadReceivedMessage(message, folder.string() + platform::kPathSeparator, files));
  std::string textFile;
  EXPECT_TRUE(MessageTextFile(files.textFiles, files.htmlFiles, folder.string() + platform::kPathSeparator,
                              textFile));
  if (!textFile.empty()) record.text = ReadBytes(textFile);
  if (!files.htmlFiles.empty()) record.html = ReadBytes(files.htmlFiles.front());
  for (const std::string& name : files.attachments) record.attachments += name + "\n";
  return record;
}

void ExpectRecord(const fs::path& dir, const std::string& message, const std::string& what) {
  Scratch scratch;
  const Record got = Receive(scratch, message, "first");
  Record want;
  if (fs::exists(dir / "html")) want.html = ReadBytes(dir / "html");
  want.text = fs::exists(dir / "text") ? ReadBytes(dir / "text") : RenderHtmlAsText(want.html);
  want.attachments = ReadBytes(dir / "attachments");
  EXPECT_EQ(got.text, want.text) << what;
  EXPECT_EQ(got.html, want.html) << what;
  EXPECT_EQ(got.attachments, want.attachments) << what;
  // The same message received again gives the same record.
  EXPECT_TRUE(Receive(scratch, message, "second") == got) << what;
}

TEST(ParseGolden, EveryCaseGivesItsTree) {
  const fs::path data = SourceDir() / "tests" / "data";
  int cases = 0;
  for (const auto& entry : fs::directory_iterator(data)) {
    const fs::path dir = entry.path();
    if (!fs::exists(dir / "message.eml")) continue;
    ++cases;
    const std::string name = dir.filename().string();
    const std::string message = (dir / "message.eml").string();
    if (fs::exists(dir / "tree")) {
      Scratch scratch;
      MimeEngine engine;
      std::string folder = scratch.FolderArg();
      EXPECT_TRUE(engine.ParseMessageFile(message, folder)) << name;
      ExpectTree(dir / "tree", scratch.folder(), name + " (parsed)");
    }
    if (fs::exists(dir / "record")) ExpectRecord(dir / "record", message, name + " (record)");
  }
  EXPECT_GT(cases, 0) << "no cases found under " << data;
}

}  // namespace
}  // namespace tavrel::mime::test
