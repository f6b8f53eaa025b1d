// Messages composed by Python's email package (parse_compose.py), received
// through ReadReceivedMessage: texts in windows-1251, HTML rewritten, every
// attachment byte for byte under the expected name inside its folder, and
// nothing written anywhere else.
#include <gtest/gtest.h>
#include "skip.h"

#include <cstdlib>
#include <fstream>

#include "mime/parse_received.h"
#include "parse_support.h"

namespace tavrel::mime::test {
namespace {

#ifndef _WIN32
// Turns pairs of hex digits back into bytes, so "4f6b" gives "Ok". The manifest is read word by
// word, which leaves no way to write an empty value, so "-" stands for one.
std::string Unhex(const std::string& hex) {
  std::string out;
  if (hex == "-") return out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

struct Expected {
  std::string name;
  std::string subject;
  // Set once the manifest has a subject entry. It keeps an expected empty subject, which is
  // checked, apart from no expectation, which is not.
  bool hasSubject = false;
  std::vector<std::string> texts;
  std::vector<std::string> htmlHas;
  std::vector<std::pair<std::string, std::string>> attachments;
};

// Reads the manifest as keyword and value pairs. A "message" entry has to come first, because the
// other keywords write to all.back(), which needs a non-empty vector. A file that cannot be opened
// gives an empty list, and the test stops on that.
std::vector<Expected> ReadManifest(const fs::path& path) {
  std::vector<Expected> all;
  std::ifstream in(path);
  std::string word;
  while (in >> word) {
    std::string a;
    in >> a;
    if (word == "message") {
      all.push_back(Expected{a, "", false, {}, {}, {}});
    } else if (word == "subject") {
      all.back().subject = Unhex(a);
      all.back().hasSubject = true;
    } else if (word == "text") {
      all.back().texts.push_back(Unhex(a));
    } else if (word == "html-has") {
      all.back().htmlHas.push_back(Unhex(a));
    } else if (word == "attachment") {
      // An attachment has two values, the name and then the content. The second has to be consumed
      // here, or the loop would take it for the next keyword.
      std::string b;
      in >> b;
      all.back().attachments.emplace_back(Unhex(a), Unhex(b));
    }
  }
  return all;
}
#endif

TEST(ParsePythonComposed, EveryMessageGivesItsTextsHtmlAndAttachments) {
#ifdef _WIN32
  TAVREL_SKIP_PLATFORM() << "needs /usr/bin/python3";
#else
  Scratch scratch;
  const fs::path composed = scratch.root() / "composed";
  fs::create_directories(composed);
  const std::string command = "/usr/bin/python3 '" +
                              (SourceDir() / "tests" / "mime" / "parse_compose.py").string() + "' '" +
                              composed.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<Expected> messages = ReadManifest(composed / "manifest.txt");
  ASSERT_FALSE(messages.empty());
  for (const Expected& want : messages) {
    SCOPED_TRACE(want.name);
    const fs::path folder = scratch.root() / ("m-" + want.name);
    fs::create_directories(folder);
    ReceivedMessageFiles got;
    ASSERT_TRUE(ReadReceivedMessage((composed / (want.name + ".eml")).string(),
                                    folder.string() + platform::kPathSeparator, got));
    if (want.hasSubject) {
      EXPECT_EQ(got.subject, want.subject);
    }
    std::vector<std::string> texts;
    for (const std::string& path : got.textFiles) {
      EXPECT_EQ(fs::path(path).parent_path(), folder / "Text");
      texts.push_back(ReadBytes(path));
    }
    EXPECT_EQ(texts, want.texts);
    if (!want.htmlHas.empty()) {
      ASSERT_EQ(got.htmlFiles.size(), 1u);
      const std::string html = ReadBytes(got.htmlFiles[0]);
      for (const std::string& piece : want.htmlHas) EXPECT_NE(html.find(piece), std::string::npos) << piece;
    }
    ASSERT_EQ(got.attachments.size(), want.attachments.size());
    for (std::size_t i = 0; i < want.attachments.size(); ++i) {
      EXPECT_EQ(got.attachments[i], want.attachments[i].first);
      EXPECT_EQ(got.attachmentFolder, folder.string() + platform::kPathSeparator + "Attachment" +
                                           platform::kPathSeparator);
      EXPECT_EQ(ReadNamed(got.attachmentFolder + got.attachments[i]), want.attachments[i].second)
          << got.attachments[i];
    }
    // Everything the parse wrote lies in the folder's own tree, and the
    // chunks are gone.
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.is_directory()) continue;
      ++files;
      const std::string parent = fs::relative(entry.path().parent_path(), folder).generic_string();
      EXPECT_TRUE(parent == "." || parent == "Text" || parent == "Html" || parent == "Attachment")
          << entry.path();
      EXPECT_NE(entry.path().filename().string().substr(0, 5), "chunk") << entry.path();
    }
    EXPECT_EQ(files, 1 + want.texts.size() + (want.htmlHas.empty() ? 0 : 1) + want.attachments.size());
  }
  // The scratch root holds only what the test itself made.
  for (const auto& entry : fs::directory_iterator(scratch.root())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "composed" || name == "message" || name.rfind("m-", 0) == 0) << name;
  }
#endif
}

}  // namespace
}  // namespace tavrel::mime::test
