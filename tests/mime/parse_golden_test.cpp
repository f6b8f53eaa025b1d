// Every case under tests/data/<case>/: message.eml, split into a folder, must
// give the tree in split/ (header.msg and chunks, before extraction) and,
// parsed whole, the tree in tree/ (header.msg, Text, Html, Attachment).
#include <gtest/gtest.h>

#include "mime/mime_engine.h"
#include "mime/split_parts.h"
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

TEST(ParseGolden, EveryCaseGivesItsTree) {
  const fs::path data = SourceDir() / "tests" / "data";
  int cases = 0;
  for (const auto& entry : fs::directory_iterator(data)) {
    const fs::path dir = entry.path();
    if (!fs::exists(dir / "message.eml")) continue;
    ++cases;
    const std::string name = dir.filename().string();
    const std::string message = (dir / "message.eml").string();
    if (fs::exists(dir / "split")) {
      Scratch scratch;
      MimeEngine engine;
      std::string folder = scratch.FolderArg();
      EXPECT_TRUE(detail::SplitMessageFile(engine, message, folder)) << name;
      ExpectTree(dir / "split", scratch.folder(), name + " (split)");
    }
    if (fs::exists(dir / "tree")) {
      Scratch scratch;
      MimeEngine engine;
      std::string folder = scratch.FolderArg();
      EXPECT_TRUE(engine.ParseMessageFile(message, folder)) << name;
      ExpectTree(dir / "tree", scratch.folder(), name + " (parsed)");
    }
  }
  EXPECT_GT(cases, 0) << "no cases found under " << data;
}

}  // namespace
}  // namespace tavrel::mime::test
