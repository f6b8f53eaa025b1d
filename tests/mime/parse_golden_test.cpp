// Every case under tests/data/<case>/: message.eml, parsed into a folder,
// must give the tree in tree/ (header.msg, Text, Html, Attachment, and
// nothing else) and the record in record/: text (the message's text; absent when it is the
// plain rendering of the HTML, which has its own tests), html (its HTML,
// absent when none) and attachments (the names in order, one per line).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "mime/byte_source.h"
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

// A message as a network hands it over: in reads of awkward sizes.
class TrickleSource : public ByteSource {
 public:
  explicit TrickleSource(std::string bytes) : bytes_(std::move(bytes)) {}
  long long Read(char* buffer, std::size_t size) override {
    static constexpr std::size_t kSizes[] = {1, 7, 2, 4099, 3};
    const std::size_t n = std::min({size, kSizes[turn_++ % 5], bytes_.size() - at_});
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return static_cast<long long>(n);
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
  std::size_t turn_ = 0;
};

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
      // The same from a stream, however its reads are cut.
      const fs::path streamed = scratch.root() / "streamed";
      fs::create_directories(streamed);
      MimeEngine fromStream;
      TrickleSource source(ReadBytes(message));
      std::string streamFolder = streamed.string() + platform::kPathSeparator;
      EXPECT_TRUE(fromStream.ParseMessageStream(source, streamFolder)) << name;
      ExpectTree(dir / "tree", streamed, name + " (streamed)");
    }
    if (fs::exists(dir / "record")) ExpectRecord(dir / "record", message, name + " (record)");
  }
  EXPECT_GT(cases, 0) << "no cases found under " << data;
}

}  // namespace
}  // namespace tavrel::mime::test
