// Work folders and the sweep of abandoned ones, in a scratch folder that
// stands in for the temporary directory. A held mark plays an object that
// lives (in this process or another: the mark does not tell them apart), a
// let-go one an object whose process ended; on Linux a real child process
// is killed as well.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/work_folder.h"
#include "scratch.h"

namespace tavrel::platform {
namespace {

using testing::ScratchFolder;

const std::string kSep(1, kPathSeparator);

void WriteFile(const std::string& path, const std::string& content) {
  File file;
  ASSERT_TRUE(file.Open(path, File::Mode::Write)) << path;
  ASSERT_TRUE(file.Write(content));
  ASSERT_TRUE(file.Close());
}

// A work folder as an object fills it: two message folders, a file, and a
// read-only one.
void FillLikeAnObject(const std::string& folder) {
  ASSERT_TRUE(MakeFolder(folder + "msg1A2B"));
  ASSERT_TRUE(MakeFolder(folder + "msg1A2B" + kSep + "Text"));
  WriteFile(folder + "msg1A2B" + kSep + "Text" + kSep + "tex1.txt", "text");
  WriteFile(folder + "msg1A2B" + kSep + "header.msg", "Subject: x\r\n");
  ASSERT_TRUE(MakeFolder(folder + "msg1A2C"));
  WriteFile(folder + "mes0001.tmp", std::string(100000, 'm'));
}

// An object's folder whose mark nobody holds any more.
std::string Abandoned(const std::string& dir, const std::string& name) {
  const std::string folder = dir + name + kSep;
  EXPECT_TRUE(MakeFolder(dir + name));
  {
    FolderMark mark;
    EXPECT_TRUE(MarkFolder(folder, mark));
  }
  FillLikeAnObject(folder);
  return folder;
}

TEST(WorkFolder, IsNamedMarkedAndRemovedWhole) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  testing::TempDirectoryAt here(scratch.path());
  std::string temp;
  ASSERT_TRUE(TempDirectory(temp));
  std::string a, b;
  FolderMark markA, markB;
  ASSERT_TRUE(MakeWorkFolder(a, markA));
  ASSERT_TRUE(MakeWorkFolder(b, markB));
  EXPECT_NE(a, b);
  for (const std::string& folder : {a, b}) {
    ASSERT_EQ(folder.rfind(temp + "tavrel-", 0), 0u) << folder;
    EXPECT_EQ(folder.size(), temp.size() + 14) << "tavrel-, six random characters, the separator";
    EXPECT_EQ(folder.back(), kPathSeparator);
    EXPECT_TRUE(PathExists(folder + kFolderMarkName));
  }
  EXPECT_TRUE(markA.Held());
  EXPECT_TRUE(WorkFolderHeld(a, markA));
  EXPECT_FALSE(WorkFolderHeld(a, markB)) << "another object's mark";
  FillLikeAnObject(a);
  RemoveAbandonedWorkFolders();
  EXPECT_TRUE(FolderExists(a) && FolderExists(b)) << "both are held";
  RemoveWorkFolder(a, markA);
  EXPECT_FALSE(markA.Held());
  EXPECT_FALSE(FolderExists(a));
  EXPECT_FALSE(WorkFolderHeld(a, markA));
  EXPECT_TRUE(FolderExists(b));
  RemoveWorkFolder(b, markB);
  EXPECT_FALSE(FolderExists(b));
}

TEST(WorkFolder, SweepTakesOnlyFoldersWhoseMarkNobodyHolds) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string dir = scratch.path();
  const std::string gone1 = Abandoned(dir, "tavrel-aaaaaa");
  const std::string gone2 = Abandoned(dir, "tavrel-a1b2c3");
  // Alive: held by a mark of this process, as another object would hold it.
  ASSERT_TRUE(MakeFolder(dir + "tavrel-bbbbbb"));
  FolderMark live;
  ASSERT_TRUE(MarkFolder(dir + "tavrel-bbbbbb" + kSep, live));
  FillLikeAnObject(dir + "tavrel-bbbbbb" + kSep);
  // No mark: an older build's, or one whose owner is still starting.
  ASSERT_TRUE(MakeFolder(dir + "tavrel-cccccc"));
  FillLikeAnObject(dir + "tavrel-cccccc" + kSep);
  // Not named as ours, though marked and let go.
  Abandoned(dir, "tavrel-dd");
  Abandoned(dir, "other-eeeeee");
  WriteFile(dir + "tavrel-ffffff", "a file, not a folder");

  EXPECT_EQ(RemoveAbandonedWorkFolders(dir), 2);
  EXPECT_FALSE(FolderExists(gone1));
  EXPECT_FALSE(FolderExists(gone2));
  for (const char* kept : {"tavrel-bbbbbb", "tavrel-cccccc", "tavrel-dd", "other-eeeeee"}) {
    EXPECT_TRUE(FolderExists(dir + kept)) << kept;
    EXPECT_TRUE(PathExists(dir + kept + kSep + "msg1A2B" + kSep + "header.msg")) << kept;
  }
  EXPECT_TRUE(PathExists(dir + "tavrel-ffffff"));
  EXPECT_FALSE(MarkFolder(dir + "tavrel-bbbbbb" + kSep, live)) << "a folder has one mark";

  live.Release();  // the owner's process ends
  EXPECT_EQ(RemoveAbandonedWorkFolders(dir), 1);
  EXPECT_FALSE(FolderExists(dir + "tavrel-bbbbbb"));
  EXPECT_EQ(RemoveAbandonedWorkFolders(dir), 0);
}

TEST(WorkFolder, SweepStopsAtItsLimitAndTheNextGoesOn) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const int count = kMaxSweptFolders + 3;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "tavrel-%06d", i);
    Abandoned(scratch.path(), name);
  }
  EXPECT_EQ(RemoveAbandonedWorkFolders(scratch.path()), kMaxSweptFolders);
  EXPECT_EQ(RemoveAbandonedWorkFolders(scratch.path()), 3);
}

TEST(RemoveFolderTree, RemovesDeepTreesReadOnlyFilesAndNoLinkTargets) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string root = scratch.path() + "tree";
  ASSERT_TRUE(MakeFolder(root));
  std::string deep = root;
  // The first folder takes many reads of its entries, the others one.
  for (int i = 0; i < 400; ++i) WriteFile(root + kSep + std::string(100, 'n') + std::to_string(i), "x");
  for (int level = 0; level < 6; ++level) {
    for (int i = 0; i < 40; ++i) WriteFile(deep + kSep + "f" + std::to_string(i) + ".txt", "x");
    deep += kSep + std::string("level") + std::to_string(level);
    ASSERT_TRUE(MakeFolder(deep));
  }
  const std::string outside = scratch.path() + "outside";
  ASSERT_TRUE(MakeFolder(outside));
  WriteFile(outside + kSep + "keep.txt", "keep");
#ifdef _WIN32
  WriteFile(root + kSep + "readonly.txt", "r");
  ASSERT_TRUE(SetFileAttributesA((root + kSep + "readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY));
#else
  ASSERT_EQ(symlink(outside.c_str(), (root + "/link").c_str()), 0);
#endif
  EXPECT_TRUE(RemoveFolderTree(root + kSep));
  EXPECT_FALSE(FolderExists(root));
  EXPECT_TRUE(PathExists(outside + kSep + "keep.txt")) << "a link is removed, never followed";
  EXPECT_FALSE(RemoveFolderTree(root)) << "nothing left to remove";
}

#ifndef _WIN32
// A real owner in another process: alive, its folder stays; killed, whatever
// it held is let go by the system and the next sweep takes the folder.
TEST(WorkFolder, FolderOfAKilledProcessGoesAndOfALiveOneStays) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", scratch.path().c_str(), 1);
  const pid_t child = fork();
  if (child == 0) {
    std::string path;
    FolderMark mark;
    char ok = MakeWorkFolder(path, mark) ? 1 : 0;
    if (ok) FillLikeAnObject(path);
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
  ASSERT_GT(child, 0);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  close(ready[1]);
  ASSERT_EQ(ok, 1);
  std::vector<std::string> found;
  DirSearch search;
  DirEntry entry;
  for (bool more = search.First(scratch.path() + "tavrel-*", entry); more; more = search.Next(entry))
    found.push_back(entry.name);
  search.Close();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(RemoveAbandonedWorkFolders(scratch.path()), 0) << "its owner lives";
  EXPECT_TRUE(FolderExists(scratch.path() + found[0]));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(RemoveAbandonedWorkFolders(scratch.path()), 1);
  EXPECT_FALSE(FolderExists(scratch.path() + found[0]));
}
#endif

}  // namespace
}  // namespace tavrel::platform
