// The directory search against a fixed folder: a table of patterns with the
// names each must deliver, the folder flag, "." and "..", and the handle's
// life cycle.
#include <gtest/gtest.h>
#include "skip.h"

#include <set>
#include <string>
#include <vector>

#include "charset/cp1251.h"
#include "platform/files.h"
#include "platform/scratch.h"

namespace tavrel::platform {
namespace {

using testing::ScratchFolder;
using Names = std::set<std::string>;  // UTF-8, for readable failures

struct Fixture {
  const char* name;  // UTF-8
  bool isFolder;
};
const Fixture kEntries[] = {
    {"msg1A2B.tmp", false}, {"MSG00FF.TMP", false}, {"mes0001.tmp", false}, {"header.msg", false},
    {"README", false},      {"a", false},           {"b.c", false},         {"Text", true},
    {"Письмо.txt", false},  {"Отчёт.док", false},   {"Вложения", true},
};

bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

class DirSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    cyrillic_ = testing::SystemTakesCyrillicNames(scratch_.path());
    for (const Fixture& e : kEntries) {
      if (!Present(e.name)) continue;
      std::string path = scratch_.path() + charset::Utf8ToCp1251(e.name);
      File f;
      ASSERT_TRUE(e.isFolder ? MakeFolder(path) : f.Open(path, File::Mode::Write)) << e.name;
    }
  }

  // Cyrillic entries exist only where the system can store them.
  bool Present(const std::string& utf8Name) const { return cyrillic_ || IsAscii(utf8Name); }

  Names Expected(const Names& names) const {
    Names out;
    for (const std::string& n : names)
      if (Present(n)) out.insert(n);
    return out;
  }

  // Every entry a search delivers, "." and ".." left out unless asked for.
  Names Find(const std::string& pattern, bool withDots = false) {
    Names found;
    DirSearch search;
    DirEntry entry;
    for (bool more = search.First(pattern, entry); more; more = search.Next(entry)) {
      if (!withDots && (entry.name == "." || entry.name == "..")) continue;
      EXPECT_TRUE(found.insert(charset::Cp1251ToUtf8(entry.name)).second) << "delivered twice: " << entry.name;
    }
    return found;
  }

  Names All() const {
    Names all;
    for (const Fixture& e : kEntries)
      if (Present(e.name)) all.insert(e.name);
    return all;
  }

  ScratchFolder scratch_;
  bool cyrillic_ = false;
};

TEST_F(DirSearchTest, PatternTable) {
  struct Case {
    const char* pattern;  // UTF-8
    Names expected;
  };
  const std::vector<Case> cases = {
      {"*.*", All()},
      {"*", All()},
      {"msg*.tmp", {"msg1A2B.tmp", "MSG00FF.TMP"}},
      {"*.tmp", {"msg1A2B.tmp", "MSG00FF.TMP", "mes0001.tmp"}},
      {"mes????.tmp", {"mes0001.tmp"}},
      {"*.msg", {"header.msg"}},
      {"b.?", {"b.c"}},
      {"README", {"README"}},
      {"header.msg", {"header.msg"}},
      {"Text", {"Text"}},
      {"П*.txt", {"Письмо.txt"}},
      {"??????.txt", {"Письмо.txt"}},
      {"Вложения", {"Вложения"}},
      {"*.док", {"Отчёт.док"}},
      {"nothing*", {}},
      {"absent.txt", {}},
  };
  for (const Case& c : cases) {
    if (!Present(c.pattern)) continue;  // CyrillicEntriesAreFound says why
    EXPECT_EQ(Find(scratch_.path() + charset::Utf8ToCp1251(c.pattern)), Expected(c.expected))
        << "pattern " << c.pattern;
  }
}

TEST_F(DirSearchTest, CyrillicEntriesAreFound) {
  if (!cyrillic_) TAVREL_SKIP() << testing::kNoCyrillicNames;
  EXPECT_EQ(Find(scratch_.path() + "*.*"), All());
  EXPECT_EQ(All().count("Отчёт.док"), 1u);
}

// "?" is one character: of the entries here only "a" qualifies (and ".",
// which the search may deliver under this pattern too).
TEST_F(DirSearchTest, QuestionMarkIsOneCharacter) {
  Names found = Find(scratch_.path() + "?");
  EXPECT_EQ(found, Names{"a"});
}

TEST_F(DirSearchTest, DeliversDotEntriesOnEverySystem) {
  for (const char* pattern : {"*", "*.*"}) {
    Names found = Find(scratch_.path() + pattern, true);
    EXPECT_EQ(found.count("."), 1u) << pattern;
    EXPECT_EQ(found.count(".."), 1u) << pattern;
    EXPECT_EQ(found.size(), All().size() + 2) << pattern;
  }
}

TEST_F(DirSearchTest, FlagsFolders) {
  DirSearch search;
  DirEntry entry;
  std::set<std::string> folders;
  for (bool more = search.First(scratch_.path() + "*.*", entry); more; more = search.Next(entry))
    if (entry.isDirectory) folders.insert(charset::Cp1251ToUtf8(entry.name));
  EXPECT_EQ(folders, Expected({".", "..", "Text", "Вложения"}));
}

// Paths are often glued as folder + separator + pattern when the folder
// already ends with one.
TEST_F(DirSearchTest, AcceptsADoubledSeparator) {
  EXPECT_EQ(Find(scratch_.path() + kPathSeparator + "*.*"), All());
  EXPECT_EQ(Find(scratch_.path() + kPathSeparator + "header.msg"), Names{"header.msg"});
}

TEST_F(DirSearchTest, PathExistsForFilesFoldersAndPatterns) {
  const std::string& dir = scratch_.path();
  EXPECT_TRUE(PathExists(dir + "header.msg"));
  EXPECT_TRUE(PathExists(dir + "Text"));
  EXPECT_TRUE(PathExists(dir + "msg*.tmp"));
  if (cyrillic_) {
    EXPECT_TRUE(PathExists(dir + charset::Utf8ToCp1251("Вложения")));
  }
  EXPECT_FALSE(PathExists(dir + "absent.txt"));
  EXPECT_FALSE(PathExists(dir + "*.absent"));
  EXPECT_FALSE(PathExists(dir + "missing" + kPathSeparator + "*.*"));
  EXPECT_FALSE(PathExists(""));
  // A plain name is the very file the caller will open next: on Linux only
  // its exact case is that file.
#ifdef _WIN32
  EXPECT_TRUE(PathExists(dir + "HEADER.MSG"));
#else
  EXPECT_FALSE(PathExists(dir + "HEADER.MSG"));
#endif
}

TEST_F(DirSearchTest, HandleLifeCycle) {
  DirSearch a;
  DirEntry entry;
  EXPECT_FALSE(a.Next(entry)) << "nothing started";
  ASSERT_TRUE(a.First(scratch_.path() + "*.tmp", entry));
  Names found{entry.name};
  DirSearch b(std::move(a));
  EXPECT_FALSE(a.Next(entry)) << "moved from";
  while (b.Next(entry)) found.insert(entry.name);
  EXPECT_EQ(found.size(), 3u);
  EXPECT_FALSE(b.Next(entry)) << "stays finished";

  // A new First restarts; a failed First leaves nothing running.
  ASSERT_TRUE(b.First(scratch_.path() + "README", entry));
  EXPECT_EQ(entry.name, "README");
  EXPECT_FALSE(b.Next(entry));
  EXPECT_FALSE(b.First(scratch_.path() + "nothing*", entry));
  EXPECT_FALSE(b.Next(entry));
  b.Close();
  b.Close();
}

}  // namespace
}  // namespace tavrel::platform
