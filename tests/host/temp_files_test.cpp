// The temporary-file and folder registries, the folder-tree removal, the
// object's own folder and the whole-file reader, on real files.
#include <gtest/gtest.h>

#include <string>

#include "component.h"
#include "platform/files.h"
#include "platform/scratch.h"

namespace tavrel::host::testing {
namespace {

using platform::kPathSeparator;
using platform::testing::ScratchFolder;

// Checks AddIn's removal of temporary files and folders, and its whole-file reader, against real
// files in a scratch folder. WriteFile and MakeTwoLevelTree lay out known content, an AddIn call
// acts on it, and Entries lists what is left. Folder strings carry a trailing separator because
// names are joined by plain appending, while MakeFolder and PathExists are given the path without
// it.
const std::string kSep(1, kPathSeparator);

// A failed ASSERT returns only from this helper; the calling test is marked as failed but carries
// on.
void WriteFile(const std::string& path, const std::string& content) {
  platform::File file;
  ASSERT_TRUE(file.Open(path, platform::File::Mode::Write)) << path;
  ASSERT_TRUE(file.Write(content));
}

// Every name in folder apart from "." and "..".
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  platform::DirSearch search;
  platform::DirEntry entry;
  // Names come in the order the search yields them, unsorted, so callers compare a size, emptiness
  // or a single name.
  for (bool more = search.First(folder + "*.*", entry); more; more = search.Next(entry))
    if (entry.name != "." && entry.name != "..") names.push_back(entry.name);
  return names;
}

// folder/a.txt, folder/one/b.txt, folder/one/two/c.txt, folder/one/two/empty/,
// folder/side/ (empty).
void MakeTwoLevelTree(const std::string& folder) {
  WriteFile(folder + "a.txt", "a");
  ASSERT_TRUE(platform::MakeFolder(folder + "one"));
  WriteFile(folder + "one" + kSep + "b.txt", "b");
  ASSERT_TRUE(platform::MakeFolder(folder + "one" + kSep + "two"));
  WriteFile(folder + "one" + kSep + "two" + kSep + "c.txt", "c");
  ASSERT_TRUE(platform::MakeFolder(folder + "one" + kSep + "two" + kSep + "empty"));
  ASSERT_TRUE(platform::MakeFolder(folder + "side"));
}

TEST(RemoveFolderTree, RemovesEverythingTwoLevelsDeepAndTheFolder) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string folder = scratch.path() + "msg1" + kSep;
  ASSERT_TRUE(platform::MakeFolder(folder.substr(0, folder.size() - 1)));
  MakeTwoLevelTree(folder);
  ASSERT_EQ(Entries(folder).size(), 3u);

  EXPECT_TRUE(platform::RemoveFolderTree(folder));
  EXPECT_TRUE(Entries(scratch.path()).empty());
}

TEST(RemoveFolderTree, MissingFolderIsAFailureAndTouchesNothing) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  WriteFile(scratch.path() + "stays.txt", "x");
  EXPECT_FALSE(platform::RemoveFolderTree(scratch.path() + "missing" + kSep));
  EXPECT_FALSE(platform::RemoveFolderTree(scratch.path() + "stays.txt")) << "a file is no folder";
  EXPECT_EQ(Entries(scratch.path()), std::vector<std::string>{"stays.txt"});
}

TEST(TempRegistries, DoneRemovesEveryRegisteredFileAndFolderTree) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  Component component;
  ASSERT_EQ(component->Init(nullptr), S_OK);
  AddIn& addIn = component.object();
  for (const char* name : {"mes1.tmp", "msg2.tmp"}) {
    WriteFile(scratch.path() + name, "data");
    addIn.AddTempFile(scratch.path() + name);
  }
  const std::string folder = scratch.path() + "msg2" + kSep;
  ASSERT_TRUE(platform::MakeFolder(scratch.path() + "msg2"));
  MakeTwoLevelTree(folder);
  addIn.AddTempFolder(folder);
  WriteFile(scratch.path() + "unregistered.txt", "stays");

  EXPECT_EQ(component->Done(), S_OK);
  EXPECT_TRUE(addIn.tempFiles.empty());
  EXPECT_TRUE(addIn.tempFolders.empty());
  // The exact list also shows that msg2 itself is gone: Done removes a registered folder along
  // with its contents, whereas DeleteFolderTree alone leaves the top folder.
  EXPECT_EQ(Entries(scratch.path()), std::vector<std::string>{"unregistered.txt"});
}

TEST(TempRegistries, AFileThatCannotGoIsForgottenAllTheSame) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  Component component;
  AddIn& addIn = component.object();
  addIn.AddTempFile(scratch.path() + "never-made.tmp");
  addIn.AddTempFolder(scratch.path() + "never-made" + kSep);
  // FreeMessages empties both registries too, not only Done. An entry is dropped even if there was
  // nothing on disk to delete, so it is not tried again.
  addIn.FreeMessages();
  EXPECT_TRUE(addIn.tempFiles.empty());
  EXPECT_TRUE(addIn.tempFolders.empty());
}

// Each object keeps its files in a folder of its own under the user's
// temporary directory, in both builds, and takes it away at Done, or when
// it goes without Done.
TEST(WorkFolder, OneFolderPerObjectGoneAtDoneAndAtDestruction) {
  // Out of reach of other processes' objects, which sweep the real one.
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  platform::testing::TempDirectoryAt here(scratch.path());
  std::string temp;
  ASSERT_TRUE(platform::TempDirectory(temp));
  Component first, second;
  ASSERT_EQ(first->Init(nullptr), S_OK);
  ASSERT_EQ(second->Init(nullptr), S_OK);
  const std::string a = first.object().tempPath;
  const std::string b = second.object().tempPath;
  EXPECT_NE(a, b);
  for (const std::string& folder : {a, b}) {
    EXPECT_EQ(folder.rfind(temp + "tavrel-", 0), 0u) << folder;
    EXPECT_EQ(folder.size(), temp.size() + 14) << folder;
    EXPECT_TRUE(platform::FolderExists(folder)) << folder;
  }
  MakeTwoLevelTree(a);
  MakeTwoLevelTree(b);
  EXPECT_EQ(first->Done(), S_OK);
  EXPECT_FALSE(platform::FolderExists(a));
  second.Release();
  EXPECT_FALSE(platform::FolderExists(b)) << "destroyed without Done";
}

TEST(WorkFolder, RemovedWhileTheObjectLivesIsMadeAgain) {
  // Out of reach of other processes' objects, which sweep the real one.
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  platform::testing::TempDirectoryAt here(scratch.path());
  Component component;
  ASSERT_EQ(component->Init(nullptr), S_OK);
  AddIn& addIn = component.object();
  const std::string old = addIn.tempPath;
  MakeTwoLevelTree(old);
  // A cleaner of the temporary directory. Windows keeps a folder with an
  // open file in it, so there the mark is let go first, as by a forced removal.
  addIn.workMark.Release();
  ASSERT_TRUE(platform::RemoveFolderTree(old));
  // Someone else's folder under the old name is not written in.
  ASSERT_TRUE(platform::MakeFolder(old));
  ASSERT_TRUE(addIn.HaveWorkFolder());
  EXPECT_NE(addIn.tempPath, old);
  EXPECT_TRUE(platform::FolderExists(addIn.tempPath));
  EXPECT_TRUE(Entries(old).empty());
  platform::RemoveFolderTree(old);
  std::string path;
  EXPECT_TRUE(platform::MakeTempFile(addIn.tempPath, "msg", path)) << "room to work again";
  EXPECT_TRUE(addIn.HaveWorkFolder()) << "and it stays";
  EXPECT_EQ(component->Done(), S_OK);
  EXPECT_FALSE(platform::FolderExists(addIn.tempPath));
  EXPECT_FALSE(addIn.HaveWorkFolder()) << "nothing is made after Done";
}

// A host killed with its objects alive leaves their folders; the next object
// takes them away, but never the folder of an object that lives.
TEST(WorkFolder, NewObjectRemovesTheFoldersOfEndedProcessesOnly) {
  // Out of reach of other processes' objects, which sweep the real one.
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  platform::testing::TempDirectoryAt here(scratch.path());
  Component alive;
  ASSERT_EQ(alive->Init(nullptr), S_OK);
  MakeTwoLevelTree(alive.object().tempPath);
  std::string abandoned;
  {
    platform::FolderMark mark;  // let go at the end of the scope, as at a kill
    ASSERT_TRUE(platform::MakeWorkFolder(abandoned, mark));
    MakeTwoLevelTree(abandoned);
  }
  Component next;
  ASSERT_EQ(next->Init(nullptr), S_OK);
  EXPECT_NE(platform::FolderExists(abandoned), platform::kSweepAtStart);
  platform::RemoveAbandonedWorkFolders();
  EXPECT_FALSE(platform::FolderExists(abandoned));
  EXPECT_EQ(Entries(alive.object().tempPath).size(), 4u) << "the three entries and the mark";
  EXPECT_EQ(alive->Done(), S_OK);
  EXPECT_EQ(next->Done(), S_OK);
}

struct ReadCase {
  const char* name;
  std::string content;
  std::int64_t start;
  std::string expected;
  // Rows without a fifth value read without a limit.
  std::size_t cap = std::string::npos;
};

TEST(ReadWholeFile, ReadsToTheEndOrTheCapDroppingZeroBytesAndCloses) {
  std::string big;
  std::string bigExpected;
  for (int i = 0; i < 70000; ++i) {
    // Bytes at multiples of 7 are zero. The first 60000 bytes hold 60000 / 7 + 1 = 8572 of them,
    // counting index 0, so the capped row expects 51428 characters.
    const char c = static_cast<char>(i % 7 == 0 ? 0 : 'a' + i % 26);
    big.push_back(c);
    if (c) bigExpected.push_back(c);
  }
  // Contents with zero bytes are built with an explicit length, since a plain literal would end at
  // the first zero.
  const ReadCase cases[] = {
      {"plain", "Subject: x\r\n\r\nbody\r\n", 0, "Subject: x\r\n\r\nbody\r\n"},
      {"empty", "", 0, ""},
      {"zeros inside", std::string("ab\0c\0\0d", 7), 0, "abcd"},
      {"only zeros", std::string("\0\0\0", 3), 0, ""},
      {"from the position", "0123456789", 4, "456789"},
      {"large", big, 0, bigExpected},
      // The cap counts the file's bytes, zero bytes included.
      {"cut at the cap", "0123456789", 0, "0123", 4},
      {"cut from the position", "0123456789", 4, "45", 2},
      {"zeros before the cut", std::string("a\0bcd", 5), 0, "ab", 3},
      {"cap beyond the end", "0123", 0, "0123", 100},
      {"large, cut", big, 0, bigExpected.substr(0, 60000 - 60000 / 7 - 1), 60000},
  };
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch.path() + "read.txt";
    // Every row reuses one path, so Write mode must replace the old content: the empty row follows
    // a longer one and expects nothing.
    WriteFile(path, c.content);
    platform::File file;
    ASSERT_TRUE(file.Open(path, platform::File::Mode::Read));
    ASSERT_TRUE(file.Seek(c.start));
    // Reading starts at the current position and the cap counts from there: start 4 with cap 2
    // gives "45". In "a\0bcd" a cap of 3 covers a, the zero and b, which leaves "ab".
    EXPECT_EQ(AddIn::ReadWholeFile(file, c.cap), c.expected);
    EXPECT_FALSE(file.IsOpen());
  }
}

}  // namespace
}  // namespace tavrel::host::testing
