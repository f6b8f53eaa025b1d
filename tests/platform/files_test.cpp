// Temporary names, folders, path limits and the File class. The standard
// library's filesystem serves as an outside witness of what reached the disk.
#include <gtest/gtest.h>
#include "skip.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

#include "charset/cp1251.h"
#include "platform/files.h"
#include "platform/scratch.h"

namespace tavrel::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// Paths in the layer are windows-1251 bytes. Converting them to UTF-16 first lets std::filesystem
// encode the name for the system itself; handed over raw, a Cyrillic name would point at another
// file.
fs::path Witness(const std::string& cp1251Path) { return fs::path(charset::Cp1251ToUtf16(cp1251Path)); }

// A failed open returns a marker text instead of failing the test here, so the caller's comparison
// fails and shows why.
std::string ReadAll(const std::string& path) {
  File f;
  if (!f.Open(path, File::Mode::Read)) return "<cannot open>";
  std::string out;
  char buf[7];  // odd size: the loop must survive short reads
  // The loop stops on 0 (end of file) and on -1 (error) alike, so after a read error the bytes
  // read so far are returned.
  for (long long n; (n = f.Read(buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// True means that the file opened and took the bytes. Small writes may still be in the buffer
// then; f's destructor writes them out on return, so callers can read the file back straight away,
// but a failure at that point is not reported.
bool WriteAll(const std::string& path, const std::string& data) {
  File f;
  return f.Open(path, File::Mode::Write) && f.Write(data);
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "<dir><pfx><hex>.tmp": the hex part is one to eight digits on either system.
bool IsTempName(const std::string& path, const std::string& dir, const std::string& pfx) {
  // A path shorter than folder plus prefix compares unequal here, so the substr below cannot start
  // past the end.
  if (path.compare(0, dir.size() + pfx.size(), dir + pfx) != 0) return false;
  std::string rest = path.substr(dir.size() + pfx.size());
  // The rest still holds the four characters of ".tmp", so 5 to 12 characters mean one to eight
  // digits. The lower bound also keeps the size() - 4 below from wrapping.
  if (rest.size() < 5 || rest.size() > 12) return false;
  std::string ext = rest.substr(rest.size() - 4);
  if (ext != ".tmp" && ext != ".TMP") return false;
  // Only the characters before the extension are tested. This also catches a prefix cut too late:
  // "mess" kept whole would leave an "s" in front of the digits, which is not hex.
  for (std::size_t i = 0; i + 4 < rest.size(); ++i)
    if (!IsHex(rest[i])) return false;
  return true;
}

#ifndef _WIN32
// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  // Only the pointer to the name is stored, so the name must outlive the object; the tests pass
  // string literals.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      // The old value has to be copied before setenv, which may overwrite or free the text getenv
      // pointed to.
      old_ = old;
    }
    setenv(name, value.c_str(), 1);
  }
  // A variable that was not set before is removed again rather than set to an empty text, since
  // the two can mean different things to other code.
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  // Tells a variable that was unset from one that was set but empty; old_ is empty in both cases.
  bool had_ = false;
  std::string old_;
};
#endif

TEST(TempDirectory, EndsWithSeparatorAndExists) {
  std::string dir;
  ASSERT_TRUE(TempDirectory(dir));
  // Fatal, because back() on an empty string is undefined.
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), kPathSeparator);
  EXPECT_LT(dir.size(), kMaxPath);
  EXPECT_TRUE(fs::is_directory(Witness(dir)));
}

#ifndef _WIN32
TEST(TempDirectory, FollowsTmpdirAndRefusesWhatDoesNotFit) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  // Without its final separator, the value must come back from TempDirectory with one added, which
  // is what the comparison with scratch.path() checks.
  std::string noSlash = scratch.path().substr(0, scratch.path().size() - 1);
  std::string dir;
  {
    ScopedEnv env("TMPDIR", noSlash);
    ASSERT_TRUE(TempDirectory(dir));
    EXPECT_EQ(dir, scratch.path());
  }
  {
    // An empty TMPDIR counts as no TMPDIR at all, so the default folder is given.
    ScopedEnv env("TMPDIR", "");
    ASSERT_TRUE(TempDirectory(dir));
    EXPECT_EQ(dir, "/tmp/");
  }
  // A real folder whose path exceeds the component's buffers.
  std::string deep = noSlash;
  while (deep.size() < kMaxPath + 10) deep += "/" + std::string(200, 'd');
  // Each turn of the loop adds 201 bytes, until the path has at least kMaxPath + 10. The standard
  // library makes the folders because MakeFolder refuses such lengths. The folder really exists,
  // so only its length can be the reason for a refusal.
  fs::create_directories(deep);
  {
    ScopedEnv env("TMPDIR", deep);
    // A marker value: a failing call must leave the caller's string as it was.
    dir = "unchanged";
    EXPECT_FALSE(TempDirectory(dir));
    EXPECT_EQ(dir, "unchanged");
  }
  {
    // A TMPDIR that names no folder is a failure; there is no silent fall back to the default.
    ScopedEnv env("TMPDIR", noSlash + "/missing");
    EXPECT_FALSE(TempDirectory(dir));
  }
  // Removing the outermost of the nested folders takes the whole chain with it, again through the
  // standard library because of the length.
  fs::remove_all(Witness(noSlash + "/" + std::string(200, 'd')));
}
#endif

// Prefix and the part of it kept, both UTF-8; each made once closed and
// once kept open, which must name and create it the same way.
void ExpectTempNamesKeep(const std::vector<std::pair<const char*, const char*>>& cases) {
  // The ASSERT macros return from this helper only, so after a fatal failure here the calling test
  // still runs on.
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  for (const auto& [utf8Prefix, utf8Kept] : cases) {
    std::string prefix = charset::Utf8ToCp1251(utf8Prefix);
    std::string kept = charset::Utf8ToCp1251(utf8Kept);
    for (const bool open : {false, true}) {
      SCOPED_TRACE(open ? "kept open" : "closed");
      std::string path;
      File out;
      // For the closed form out is never passed on, so it must still be closed afterwards; that is
      // why IsOpen() is compared with the loop's flag.
      ASSERT_TRUE(open ? MakeTempFile(scratch.path(), prefix, path, out) : MakeTempFile(scratch.path(), prefix, path))
          << utf8Prefix;
      EXPECT_EQ(out.IsOpen(), open);
      EXPECT_TRUE(IsTempName(path, scratch.path(), kept)) << utf8Prefix << " gave " << charset::Cp1251ToUtf8(path);
      EXPECT_TRUE(fs::is_regular_file(Witness(path))) << utf8Prefix;
      EXPECT_EQ(fs::file_size(Witness(path)), 0u) << utf8Prefix;
    }
  }
}

TEST(MakeTempFile, KeepsTheFirstThreeCharactersOfThePrefix) {
  // The four cases are a prefix that is cut, one of exactly three characters, a shorter one kept
  // whole, and none at all, where the name is only digits and the extension.
  ExpectTempNamesKeep({{"mess", "mes"}, {"msg", "msg"}, {"ab", "ab"}, {"", ""}});
}

// Three letters of windows-1251 are three bytes, not a cut UTF-8 sequence.
TEST(MakeTempFile, KeepsThreeCyrillicLetters) {
  // This folder only serves to ask whether the system stores Cyrillic names; the helper makes its
  // own.
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  if (!testing::SystemTakesCyrillicNames(scratch.path())) TAVREL_SKIP() << testing::kNoCyrillicNames;
  // In windows-1251 the first prefix is six bytes and is cut to three; the second is two bytes and
  // stays whole.
  ExpectTempNamesKeep({{"письмо", "пис"}, {"ящ", "ящ"}});
}

TEST(MakeTempFile, AcceptsAFolderWithoutFinalSeparator) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  std::string dir = scratch.path().substr(0, scratch.path().size() - 1);
  std::string path;
  ASSERT_TRUE(MakeTempFile(dir, "msg", path));
  // The expected folder is given with its separator, so the call must have put one between folder
  // and name.
  EXPECT_TRUE(IsTempName(path, scratch.path(), "msg")) << path;
}

// Many names in one folder: never a repeat, and no new name ever lands on
// (and empties) a file made before it.
TEST(MakeTempFile, ManyCallsGiveDistinctFreshFiles) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  std::vector<std::string> made;
  std::set<std::string> seen;
  for (int i = 0; i < 600; ++i) {
    std::string path;
    // The two prefixes alternate, so names of both kinds are made side by side in the one folder.
    ASSERT_TRUE(MakeTempFile(scratch.path(), i % 2 ? "msg" : "mes", path)) << i;
    EXPECT_TRUE(seen.insert(path).second) << "repeated " << path;
    // Only the first 300 files get content. The 300 calls after them are the ones that could land
    // on and empty an earlier file; that would show below as an empty text instead of its number.
    if (i < 300) {
      ASSERT_TRUE(WriteAll(path, std::to_string(i)));
    }
    made.push_back(path);
  }
  for (int i = 0; i < 300; ++i) EXPECT_EQ(ReadAll(made[i]), std::to_string(i)) << made[i];
}

TEST(MakeTempFile, FailsInAMissingFolder) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string missing = scratch.path() + "missing" + kPathSeparator;
  std::string path = "unchanged";
  EXPECT_FALSE(MakeTempFile(missing, "msg", path));
  EXPECT_EQ(path, "unchanged");
  // A file open in out before is closed with its bytes, never left open.
  File out;
  ASSERT_TRUE(out.Open(scratch.path() + "before.txt", File::Mode::Write));
  // These bytes are still in the write buffer when the next call fails, so reading them back below
  // shows that the failing call closed the file properly and did not just drop it.
  ASSERT_TRUE(out.Write("before"));
  EXPECT_FALSE(MakeTempFile(missing, "msg", path, out));
  EXPECT_FALSE(out.IsOpen());
  EXPECT_EQ(path, "unchanged");
  EXPECT_EQ(ReadAll(scratch.path() + "before.txt"), "before");
}

// The file of the exclusive create is the one written: what goes through
// the handle, past the write buffer too, is what the name holds.
TEST(MakeTempFile, KeptOpenTheCreatedFileIsWrittenThroughItsHandle) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  // The text is 12 bytes longer than the buffer. After the first five are written, the second
  // write is still 7 bytes larger than the buffer, so it cannot simply be held back. The CR LF at
  // the end would show any newline translation.
  const std::string bytes = std::string(kFileWriteBuffer + 7, 'x') + "\r\nend";
  std::string path;
  File out;
  ASSERT_TRUE(MakeTempFile(scratch.path(), "tex", path, out));
  ASSERT_TRUE(out.Write(bytes.substr(0, 5)));
  // The position counts bytes that have been accepted, whether or not they have left the buffer.
  EXPECT_EQ(out.Tell(), 5);
  ASSERT_TRUE(out.Write(bytes.substr(5)));
  // A late write failure would be reported here, and the bytes must be out before another handle
  // reads the file.
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(ReadAll(path), bytes);
}

// The number after the one just handed out, as the walk takes it.
unsigned NextNumber(unsigned n) { return n == 0xFFFF ? 1 : n + 1; }

// Names in use by files and folders of other runs are passed over by the
// open form too; what holds them stays as it was.
TEST(MakeTempFile, KeptOpenPassesOverTakenNames) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  std::string first;
  ASSERT_TRUE(MakeTempFile(scratch.path(), "tkn", first));
  // Seven characters are not digits: the three of the prefix and the four of ".tmp". "tkn1A2B.tmp"
  // has 11 characters, which leaves 4.
  const std::string digits = first.substr(scratch.path().size() + 3, first.size() - scratch.path().size() - 7);
  // The planted names below are built with four digits, so they block the walk only if it uses
  // four digits as well.
  ASSERT_EQ(digits.size(), 4u) << first;
  // Upper-case digits matter: on Linux a name in the other case would be a different file and
  // would block nothing.
  auto name = [&](unsigned n) {
    char text[16];
    std::snprintf(text, sizeof text, "tkn%04X.tmp", n);
    return scratch.path() + text;
  };
  // The walk is expected to go on right after the number just given out, and zero is skipped. With
  // first at FFFE, the folder takes FFFF, the file 0001, and the new name must be 0002.
  const unsigned folderAt = NextNumber(static_cast<unsigned>(std::strtoul(digits.c_str(), nullptr, 16)));
  const unsigned fileAt = NextNumber(folderAt);
  ASSERT_TRUE(MakeFolder(name(folderAt)));
  ASSERT_TRUE(WriteAll(name(fileAt), "planted"));
  std::string path;
  File out;
  ASSERT_TRUE(MakeTempFile(scratch.path(), "tkn", path, out));
  // The exact name shows that both taken numbers were passed over and that no free one was
  // skipped.
  EXPECT_EQ(path, name(NextNumber(fileAt)));
  EXPECT_TRUE(out.Write("fresh"));
  EXPECT_TRUE(out.Close());
  EXPECT_EQ(ReadAll(path), "fresh");
  EXPECT_EQ(ReadAll(name(fileAt)), "planted");
  EXPECT_TRUE(fs::is_directory(Witness(name(folderAt))));
}

// Names left by other runs (folders of crashed runs, and files of the same
// name) are passed over; the next free number is taken, and the planted
// entries stay as they were.
TEST(MakeTempFolder, PassesOverTakenNamesAndFailsAtOnceWithoutAFolder) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  std::string first;
  // The fourth letter of the prefix must be dropped here as it is for files; the check on "msg"
  // and the reading of the digits rely on it.
  ASSERT_TRUE(MakeTempFolder(scratch.path(), "msgX", first));
  ASSERT_EQ(first.back(), kPathSeparator);
  // rfind with position 0 can match only at the start, so this is a "starts with" test.
  ASSERT_EQ(first.rfind(scratch.path() + "msg", 0), 0u) << first;
  // Four characters are not digits here: the three of the prefix and the final separator, as
  // folder names have no extension.
  const std::string digits = first.substr(scratch.path().size() + 3, first.size() - scratch.path().size() - 4);
  const unsigned long next = std::strtoul(digits.c_str(), nullptr, 16) + 1;
  constexpr unsigned kPlanted = 300;
  for (unsigned i = 0; i < kPlanted; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "msg%04lX", next + i);
    // Every third entry is a folder and the others are files, 100 and 200 of them, because either
    // kind makes a name unusable.
    if (i % 3 == 0)
      ASSERT_TRUE(MakeFolder(scratch.path() + name)) << name;
    else
      ASSERT_TRUE(std::ofstream(scratch.path() + name).good()) << name;
  }
  std::string made;
  ASSERT_TRUE(MakeTempFolder(scratch.path(), "msg", made));
  // The planted numbers run from next to next + 299. If the first folder got 0010, they are 0011
  // to 013C and the new one must be 013D. strtoul stops by itself at the final separator.
  EXPECT_EQ(std::strtoul(made.substr(scratch.path().size() + 3).c_str(), nullptr, 16), next + kPlanted)
      << made;
  EXPECT_TRUE(fs::is_directory(made));
  // The 300 planted entries and the two folders made by the calls; directory_iterator leaves out
  // "." and "..", so any further entry would be a leftover.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()),
            static_cast<long>(kPlanted) + 2);

  std::string path = "unchanged";
  EXPECT_FALSE(MakeTempFolder(scratch.path() + "missing" + kPathSeparator, "msg", path));
  EXPECT_EQ(path, "unchanged");
}

#ifndef _WIN32
// A mailbox of more messages than four hex digits can name: with every
// four-digit name taken, the numbers grow a digit instead of running out.
// (Under Wine each of these 65,536 names costs half a millisecond.)
TEST(MakeTempFolder, GrowsADigitPastTheFourDigitNames) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  // Zero is included, so all 65,536 four-digit names are in use and no choice of starting number
  // can find a free one.
  for (unsigned n = 0; n <= 0xFFFF; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "msg%04X", n);
    // The stream is a temporary that closes at the end of the statement, so the loop never holds
    // more than one file open.
    ASSERT_TRUE(std::ofstream(scratch.path() + name).good()) << name;
  }
  std::string first, second;
  ASSERT_TRUE(MakeTempFolder(scratch.path(), "msg", first));
  // A second call shows that the numbering also goes on among the five-digit names and does not
  // hand out the first one again.
  ASSERT_TRUE(MakeTempFolder(scratch.path(), "msg", second));
  for (const std::string& made : {first, second}) {
    const std::string digits = made.substr(scratch.path().size() + 3, made.size() - scratch.path().size() - 4);
    EXPECT_EQ(digits.size(), 5u) << made;
    // Five digits alone could be a small number with a zero in front; the value shows that the
    // count really went past FFFF.
    EXPECT_GT(std::strtoul(digits.c_str(), nullptr, 16), 0xFFFFul) << made;
    EXPECT_TRUE(fs::is_directory(made)) << made;
  }
  EXPECT_NE(first, second);
}

// Every one of the 65,535 names but one is taken: the free one is found, and
// once it is gone too the call fails instead of searching for ever.
TEST(MakeTempFile, FindsTheLastFreeNameThenFails) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  static const char kHex[] = "0123456789ABCDEF";
  auto name = [&](unsigned n) {
    std::string s = scratch.path() + "zzz";
    // Takes four bits at a time from the top: for 0x1234 the shifts 12, 8, 4 and 0 give "1", "2",
    // "3" and "4".
    for (int shift = 12; shift >= 0; shift -= 4) s += kHex[(n >> shift) & 0xF];
    return s + ".tmp";
  };
  // Starts at 1 because the walk for files goes from FFFF back to 1 and does not use 0, which
  // leaves 0x1234 as the one free number.
  for (unsigned n = 1; n <= 0xFFFF; ++n)
    if (n != 0x1234) {
      ASSERT_TRUE(WriteAll(name(n), "")) << n;
    }
  std::string path;
  ASSERT_TRUE(MakeTempFile(scratch.path(), "zzz", path));
  EXPECT_EQ(path, name(0x1234));
  // The call before took the last free name, so a full round now finds nothing and has to end.
  EXPECT_FALSE(MakeTempFile(scratch.path(), "zzz", path));
}

// A disk that is full: without a free inode nothing is made and the
// caller is told so; without free space the name is made and the write
// fails at the latest at Close, the file left to the caller as a file
// reopened for writing would be.
TEST(MakeTempFile, OnAFullDisk) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  struct Row {
    const char* what;
    const char* options;
    bool made;
  } rows[] = {
      {"no inode left", "size=1m,nr_inodes=4", false},
      {"no space left", "size=4k", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string folder = scratch.path() + "full";
    ASSERT_TRUE(MakeFolder(folder));
    // Without root the mount is not even tried. The empty folder is removed before the skip, which
    // ends the test for the remaining rows as well.
    if (geteuid() != 0 || mount("tavrel-files", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, row.options) != 0) {
      RemoveFolder(folder);
      TAVREL_SKIP() << "needs root to mount a small tmpfs";
    }
    const std::string dir = folder + kPathSeparator;
    int filled = 0;
    // Uses up the inodes with empty files until one cannot be made. It runs only for the row that
    // expects failure; for the other, filled stays 0. The limit of 100 ends the loop should the
    // inode option have no effect.
    for (File fill; !row.made && filled < 100 && fill.Open(dir + "fill" + std::to_string(filled), File::Mode::CreateNew);)
      ++filled;
    std::string path = "unchanged";
    File out;
    const bool made = MakeTempFile(dir, "tex", path, out);
    EXPECT_EQ(made, row.made);
    EXPECT_EQ(out.IsOpen(), row.made);
    if (made) {
      const std::string large(2 * kFileWriteBuffer, 'x');
      const bool written = out.Write(large);
      // Either the write or the close has to fail. If the write does, Close is not called here and
      // the unconditional one below does it.
      EXPECT_FALSE(written && out.Close());
      EXPECT_TRUE(fs::is_regular_file(Witness(path)));
    } else {
      // Asked before the next MakeTempFile, so that the answer is about the failure just seen.
      EXPECT_TRUE(LastFailureWasDiskFull());
      EXPECT_EQ(path, "unchanged");
      EXPECT_FALSE(MakeTempFile(dir, "tex", path));
      EXPECT_EQ(path, "unchanged");
      // Only the fill files are there, so the failed calls left no entry behind.
      EXPECT_EQ(std::distance(fs::directory_iterator(Witness(dir)), fs::directory_iterator()), filled);
    }
    // Closed before unmounting: MNT_DETACH takes the mount out of the tree at once, but an open
    // file would keep the filesystem alive behind it.
    out.Close();
    EXPECT_EQ(umount2(folder.c_str(), MNT_DETACH), 0);
    // The next row makes a folder of the same name, and MakeFolder refuses one that exists.
    EXPECT_TRUE(RemoveFolder(folder));
  }
}

TEST(Permissions, TempFilesAndFoldersArePrivate) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  std::string file;
  ASSERT_TRUE(MakeTempFile(scratch.path(), "msg", file));
  std::string kept;
  File out;
  ASSERT_TRUE(MakeTempFile(scratch.path(), "tex", kept, out));
  std::string folder = scratch.path() + "Message";
  ASSERT_TRUE(MakeFolder(folder));
  std::string written = scratch.path() + "header.msg";
  ASSERT_TRUE(WriteAll(written, "x"));

  using P = fs::perms;
  const P others = P::group_all | P::others_all;
  // Three ways to create a file: a temporary one closed, a temporary one kept open, and a plain
  // open for writing. Each must set the mode itself.
  for (const std::string& p : {file, kept, written}) {
    P perms = fs::status(Witness(p)).permissions();
    EXPECT_EQ(perms & others, P::none) << p;
    // Compared with the owner's full set, so an execute bit would fail too.
    EXPECT_EQ(perms & P::owner_all, P::owner_read | P::owner_write) << p;
  }
  P perms = fs::status(Witness(folder)).permissions();
  EXPECT_EQ(perms & others, P::none);
  // A folder, unlike a file, needs the execute bit: without it the owner could not reach anything
  // inside.
  EXPECT_EQ(perms & P::owner_all, P::owner_all);
}
#else
TEST(Permissions, TempFilesAndFoldersArePrivate) {
  TAVREL_SKIP_PLATFORM() << "Unix modes do not exist on Windows; the per-user temporary folder keeps mail private";
}
#endif

TEST(Folders, MakeRemoveAndRefusals) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  std::string folder = scratch.path() + "Attachment";
  ASSERT_TRUE(MakeFolder(folder));
  EXPECT_TRUE(fs::is_directory(Witness(folder)));
  EXPECT_FALSE(MakeFolder(folder)) << "an existing folder";

  std::string inner = folder + kPathSeparator + "file.bin";
  // The file makes the folder non-empty for the refusals that follow. Those must change nothing,
  // or the removals after them would fail.
  ASSERT_TRUE(WriteAll(inner, "data"));
  EXPECT_FALSE(RemoveFolder(folder)) << "a folder that is not empty";
  EXPECT_FALSE(RemoveFile(folder)) << "a folder is no file";
  EXPECT_FALSE(RemoveFolder(inner)) << "a file is no folder";
  EXPECT_TRUE(RemoveFile(inner));
  EXPECT_FALSE(RemoveFile(inner)) << "already gone";
  EXPECT_TRUE(RemoveFolder(folder));
  EXPECT_FALSE(fs::exists(Witness(folder)));
  EXPECT_FALSE(RemoveFolder(folder));
  // Only the last part of a path is made; a parent that is not there is an error.
  EXPECT_FALSE(MakeFolder(scratch.path() + "no" + kPathSeparator + "parent"));
}

// The name keeps the case it was made with, on Linux as on Windows.
TEST(Folders, KeepLetterCase) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  ASSERT_TRUE(MakeFolder(scratch.path() + "Attachment"));
  DirSearch search;
  DirEntry entry;
  // The pattern is in lower case and still matches on every system, while the name delivered must
  // have the capital letter it was made with.
  ASSERT_TRUE(search.First(scratch.path() + "attach*", entry));
  EXPECT_EQ(entry.name, "Attachment");
  EXPECT_TRUE(entry.isDirectory);
}

TEST(CyrillicNames, RoundTripThroughTheLayer) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  if (!testing::SystemTakesCyrillicNames(scratch.path())) TAVREL_SKIP() << testing::kNoCyrillicNames;
  const std::string folderName = charset::Utf8ToCp1251("Вложения");
  const std::string fileName = charset::Utf8ToCp1251("Отчёт за май №5.txt");
  const std::string folder = scratch.path() + folderName;
  const std::string file = folder + kPathSeparator + fileName;
  ASSERT_TRUE(MakeFolder(folder));
  ASSERT_TRUE(WriteAll(file, "body"));

  DirSearch search;
  DirEntry entry;
  ASSERT_TRUE(search.First(folder + kPathSeparator + "*.txt", entry));
  // The name comes back in windows-1251, so it can be appended to the folder and opened as it is,
  // which the ReadAll below does.
  EXPECT_EQ(entry.name, fileName);
  EXPECT_FALSE(entry.isDirectory);
  EXPECT_FALSE(search.Next(entry));
  EXPECT_EQ(ReadAll(folder + kPathSeparator + entry.name), "body");
  EXPECT_TRUE(PathExists(file));
  EXPECT_TRUE(PathExists(folder));

  // What the system holds is the real Unicode name (UTF-8 on Linux).
  fs::path expected = fs::path(scratch.path().substr(0, scratch.path().size() - 1)) /
                      fs::path(std::u16string(u"Вложения")) / fs::path(std::u16string(u"Отчёт за май №5.txt"));
  // This path is built from UTF-16 literals and not through the charset functions, so an error in
  // those tables cannot hide itself by being made in both directions.
  EXPECT_TRUE(fs::is_regular_file(expected));
#ifndef _WIN32
  EXPECT_EQ(expected.filename().native(), "Отчёт за май №5.txt");
#endif
  // The file goes first, since a folder with content is refused.
  EXPECT_TRUE(RemoveFile(file));
  EXPECT_TRUE(RemoveFolder(folder));
}

TEST(PathLimits, PathsThatDoNotFitAreRefused) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  // Fills the path up to exactly kMaxPath bytes, the shortest length that must be refused.
  std::string tooLong = scratch.path() + std::string(kMaxPath - scratch.path().size(), 'x');
  ASSERT_EQ(tooLong.size(), kMaxPath);
  File f;
  EXPECT_FALSE(f.Open(tooLong, File::Mode::Write));
  EXPECT_FALSE(f.IsOpen());
  EXPECT_FALSE(MakeFolder(tooLong));
  EXPECT_FALSE(RemoveFile(tooLong));
  EXPECT_FALSE(RemoveFolder(tooLong));
  EXPECT_FALSE(PathExists(tooLong));
  DirSearch search;
  DirEntry entry;
  EXPECT_FALSE(search.First(tooLong + "*", entry));
  std::string path = "unchanged";
  // The folder comes to kMaxPath - 7 bytes, which still fits by itself. Even the shortest name,
  // "msg", one digit and ".tmp", adds 8 and makes kMaxPath + 1.
  std::string dir = scratch.path() + std::string(kMaxPath - 8 - scratch.path().size(), 'd') + kPathSeparator;
  EXPECT_FALSE(MakeTempFile(dir, "msg", path)) << "the name would not fit";
  EXPECT_EQ(path, "unchanged");
}

#ifndef _WIN32
// Linux itself takes longer paths, so the limit seen here is the layer's own:
// 1,023 bytes work, 1,024 are refused even for a file that exists.
TEST(PathLimits, TheLimitIsExactAndOurs) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  std::string folder = scratch.path() + std::string(200, 'a');
  ASSERT_TRUE(MakeFolder(folder));
  // Each turn adds 201 bytes. When the loop ends the folder has at least kMaxPath - 221, so the
  // file name that fills the rest has at most 219 characters, below the 255 that Linux filesystems
  // usually allow for one name.
  while (folder.size() + 1 + 200 + 20 < kMaxPath) {
    folder += kPathSeparator + std::string(200, 'a');
    ASSERT_TRUE(MakeFolder(folder));
  }
  folder += kPathSeparator;
  std::string longest = folder + std::string(kMaxPath - 1 - folder.size(), 'f');
  ASSERT_EQ(longest.size(), kMaxPath - 1);
  ASSERT_TRUE(WriteAll(longest, "fits"));
  EXPECT_TRUE(PathExists(longest));
  EXPECT_EQ(ReadAll(longest), "fits");

  // One byte more than the longest path that works. The file is made by the standard library and
  // exists, so each refusal below can only come from the length.
  std::string over = longest + "g";
  { std::ofstream(Witness(over)) << "exists"; }
  ASSERT_TRUE(fs::exists(Witness(over)));
  File f;
  EXPECT_FALSE(f.Open(over, File::Mode::Read));
  EXPECT_FALSE(PathExists(over));
  EXPECT_FALSE(RemoveFile(over));
  EXPECT_TRUE(fs::exists(Witness(over)));
  fs::remove(Witness(over));  // out of the layer's reach, so out of the scratch folder's
}
#endif

TEST(FileIo, WriteReadSeekTellSize) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string path = scratch.path() + "data.bin";
  // The length is given because the text holds a zero byte, where a plain literal would end. It
  // adds up as 8 + 2 + 3 + 7 + 2 = 22. The space after \xFF also ends the hex escape.
  std::string data("line one\r\n\0\x01\xFF binary\r\n", 22);
  {
    File f;
    ASSERT_TRUE(f.Open(path, File::Mode::Write));
    EXPECT_EQ(f.Size(), 0);
    ASSERT_TRUE(f.Write(data));
    EXPECT_EQ(f.Tell(), 22);
    EXPECT_EQ(f.Size(), 22);
    EXPECT_TRUE(f.Flush());
    char c;
    // -1 is an error, as opposed to the 0 that means end of file.
    EXPECT_EQ(f.Read(&c, 1), -1) << "a file opened for writing is not readable";
  }
  EXPECT_EQ(fs::file_size(Witness(path)), 22u) << "bytes reach the file exactly, no CR LF translation";

  File f;
  ASSERT_TRUE(f.Open(path, File::Mode::Read));
  EXPECT_EQ(f.Size(), 22);
  char buf[64];
  ASSERT_EQ(f.Read(buf, 8), 8);
  EXPECT_EQ(std::string(buf, 8), "line one");
  // Offset 10 is just past the first CR LF, so the next three bytes are the zero, 0x01 and 0xFF.
  ASSERT_TRUE(f.Seek(10));
  EXPECT_EQ(f.Tell(), 10);
  ASSERT_EQ(f.Read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), std::string("\0\x01\xFF", 3));
  // 13 of the 22 bytes lie behind the position, so a request for 64 gets the last 9.
  ASSERT_EQ(f.Read(buf, sizeof buf), 9);
  EXPECT_EQ(f.Read(buf, sizeof buf), 0) << "end of file";
  EXPECT_FALSE(f.Seek(-1));
  ASSERT_TRUE(f.Seek(0));
  ASSERT_EQ(f.Read(buf, sizeof buf), 22);
  EXPECT_EQ(std::string(buf, 22), data);
  EXPECT_FALSE(f.Write("x")) << "a file opened for reading is not writable";
}

TEST(FileIo, ModesCreateTruncateAppendAndUpdate) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string path = scratch.path() + "modes.txt";
  File f;
  EXPECT_FALSE(f.Open(path, File::Mode::Read)) << "missing file";
  EXPECT_FALSE(f.Open(path, File::Mode::ReadWrite)) << "update needs an existing file";
  ASSERT_TRUE(f.Open(path, File::Mode::Append)) << "append creates";
  ASSERT_TRUE(f.Write("abc"));
  f.Close();
  ASSERT_TRUE(f.Open(path, File::Mode::Append));
  // The position is moved to the start on purpose: a write that followed it would leave "def"
  // alone in the file.
  ASSERT_TRUE(f.Seek(0));
  ASSERT_TRUE(f.Write("def")) << "append writes at the end wherever the position is";
  f.Close();
  EXPECT_EQ(ReadAll(path), "abcdef");

  ASSERT_TRUE(f.Open(path, File::Mode::ReadWrite));
  // Two bytes in, "XY" replaces "cd" and the length stays 6: this mode neither empties the file
  // nor inserts.
  ASSERT_TRUE(f.Seek(2));
  ASSERT_TRUE(f.Write("XY"));
  ASSERT_TRUE(f.Seek(0));
  char buf[16];
  ASSERT_EQ(f.Read(buf, sizeof buf), 6);
  EXPECT_EQ(std::string(buf, 6), "abXYef");
  f.Close();

  ASSERT_TRUE(f.Open(path, File::Mode::Write));
  f.Close();
  EXPECT_EQ(fs::file_size(Witness(path)), 0u) << "write truncates";
  ASSERT_TRUE(f.Open(path, File::Mode::Write));
  ASSERT_TRUE(f.Write("longer text"));
  f.Close();
  ASSERT_TRUE(f.Open(path, File::Mode::Write));
  ASSERT_TRUE(f.Write("new"));
  f.Close();
  EXPECT_EQ(ReadAll(path), "new") << "write empties a file that is not empty";

  std::string reserved;
  ASSERT_TRUE(MakeTempFile(scratch.path(), "mes", reserved));
  // MakeTempFile leaves an empty file behind to hold the name, so a later open for writing must
  // accept a file that exists.
  ASSERT_TRUE(f.Open(reserved, File::Mode::Write)) << "a reserved file opens for writing";
  ASSERT_TRUE(f.Write("body"));
  f.Close();
  EXPECT_EQ(ReadAll(reserved), "body");

  // Replace ends where Write does, whatever was there: nothing, an empty
  // file, a longer one.
  const std::string replaced = scratch.path() + "replaced.bin";
  // The null entry means "no file yet" and has to come first, as each turn leaves the file in
  // place. The cast gives all three entries one type, which the braced list needs.
  for (const char* before : {static_cast<const char*>(nullptr), "", "an older, longer text"}) {
    if (before) {
      ASSERT_TRUE(WriteAll(replaced, before));
    }
    ASSERT_TRUE(f.Open(replaced, File::Mode::Replace)) << (before ? before : "none");
    ASSERT_TRUE(f.Write("new"));
    ASSERT_TRUE(f.Close());
    EXPECT_EQ(ReadAll(replaced), "new") << (before ? before : "none");
  }

  const std::string fresh = scratch.path() + "fresh.bin";
  ASSERT_TRUE(f.Open(fresh, File::Mode::CreateNew)) << "create-new makes a file";
  ASSERT_TRUE(f.Write("first"));
  f.Close();
  EXPECT_FALSE(f.Open(fresh, File::Mode::CreateNew)) << "create-new refuses an existing name";
  EXPECT_EQ(ReadAll(fresh), "first") << "and leaves the file alone";

  // The separator is cut off so that the path names the folder just as it would name a file.
  const std::string folder = scratch.path().substr(0, scratch.path().size() - 1);
  for (File::Mode mode : {File::Mode::Read, File::Mode::Write, File::Mode::Append, File::Mode::ReadWrite,
                          File::Mode::CreateNew, File::Mode::Replace}) {
    EXPECT_FALSE(f.Open(folder, mode)) << "a folder, mode " << static_cast<int>(mode);
  }
}

TEST(FileIo, OffsetsBeyondFourGigabytes) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string path = scratch.path() + "sparse.bin";
  // 4,294,967,301, whose low 32 bits are 5. An offset cut to 32 bits would put "end" right after
  // "start", and the size would be 8 instead of far + 3.
  const std::int64_t far = (std::int64_t{1} << 32) + 5;
  ASSERT_TRUE(WriteAll(path, "start"));
  File f;
  ASSERT_TRUE(f.Open(path, File::Mode::ReadWrite));
  ASSERT_TRUE(f.Seek(far));
  EXPECT_EQ(f.Tell(), far);
  ASSERT_TRUE(f.Write("end"));
  EXPECT_EQ(f.Size(), far + 3);
  ASSERT_TRUE(f.Seek(far));
  char buf[8];
  ASSERT_EQ(f.Read(buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf, 3), "end");
}

TEST(FileIo, MovedFileKeepsItsPosition) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string path = scratch.path() + "move.txt";
  ASSERT_TRUE(WriteAll(path, "0123456789"));
  File a;
  ASSERT_TRUE(a.Open(path, File::Mode::Read));
  char buf[4];
  ASSERT_EQ(a.Read(buf, 4), 4);
  // Four bytes have been read, so the position that passes through b to c is 4, and the next read
  // must give "4567".
  File b(std::move(a));
  EXPECT_FALSE(a.IsOpen());
  EXPECT_EQ(a.Read(buf, 1), -1);
  ASSERT_TRUE(b.IsOpen());
  File c;
  c = std::move(b);
  EXPECT_FALSE(b.IsOpen());
  ASSERT_EQ(c.Read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "4567");
  // Closing twice is allowed; the second call finds nothing to do.
  c.Close();
  c.Close();
  EXPECT_FALSE(c.IsOpen());
  EXPECT_EQ(c.Size(), -1);
  EXPECT_TRUE(RemoveFile(path)) << "every handle is closed";
}

// Bytes that differ by position, so a write put in the wrong place shows.
std::string Pattern(std::size_t size, std::size_t from = 0) {
  std::string out(size, '\0');
  // The values repeat only every 251 bytes: positions 0, 1 and 2 give 0, 131 and 11. The from
  // argument lets a piece go on where the text before it ended, so pieces joined together equal
  // one long pattern.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((from + i) * 131 % 251);
  return out;
}

// Write sizes around the buffer: filling it exactly, overflowing it by one,
// writes at least as large as it, and many small ones across several fills.
TEST(FileIo, WritesAcrossTheBufferSizeKeepTellSizeAndBytes) {
  constexpr std::size_t B = kFileWriteBuffer;
  // Each row is one file and each number one write. {B - 1, 1} fills the buffer exactly and {B -
  // 1, 2} goes one over; the long row is many writes of 100 bytes, about three buffers in all; {0,
  // 5, 0} has empty writes, which must succeed and change nothing.
  const std::vector<std::vector<std::size_t>> rows = {
      {1},           {B - 1, 1},    {B - 1, 2},     {B},       {B, 1},          {B + 1},
      {1, B},        {1, B - 1, 1}, {3, B - 3, B + 5, 7},     {2 * B + 3, 1, 2 * B},
      std::vector<std::size_t>(3 * B / 100 + 7, 100), {0, 5, 0},
  };
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string path = scratch.path() + "sizes.bin";
  for (const auto& sizes : rows) {
    std::string expected;
    File f;
    // The same file serves every row, so opening it must empty it; otherwise a short row would
    // read back the tail of a longer one.
    ASSERT_TRUE(f.Open(path, File::Mode::Write));
    for (const std::size_t size : sizes) {
      const std::string piece = Pattern(size, expected.size());
      ASSERT_TRUE(f.Write(piece)) << "first size " << sizes[0];
      expected += piece;
      const auto total = static_cast<std::int64_t>(expected.size());
      // Checked after each write, because position and size must be right both while bytes wait in
      // the buffer and after it has been written out.
      ASSERT_EQ(f.Tell(), total) << "first size " << sizes[0];
      ASSERT_EQ(f.Size(), total) << "first size " << sizes[0];
    }
    EXPECT_TRUE(f.Close());
    // Compared inside EXPECT_TRUE, so a mismatch prints the sizes and not several buffers of
    // binary data.
    EXPECT_TRUE(ReadAll(path) == expected) << "first size " << sizes[0] << ", " << sizes.size() << " writes";
  }
}

// Bytes still in the buffer count where they will land: inside the file they
// do not grow it, past its end they do, and a Read or Seek writes them first.
TEST(FileIo, BufferedBytesMeetSeekReadAndSize) {
  constexpr std::size_t B = kFileWriteBuffer;
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string path = scratch.path() + "update.bin";
  std::string expected = Pattern(3 * B);
  ASSERT_TRUE(WriteAll(path, expected));
  File f;
  ASSERT_TRUE(f.Open(path, File::Mode::ReadWrite));
  // Two bytes before the buffer size, so the five written bytes cover offsets B - 2 to B + 2 and
  // the position ends at B + 3.
  ASSERT_TRUE(f.Seek(B - 2));
  ASSERT_TRUE(f.Write("XXXXX"));
  expected.replace(B - 2, 5, "XXXXX");
  EXPECT_EQ(f.Tell(), static_cast<std::int64_t>(B + 3));
  EXPECT_EQ(f.Size(), static_cast<std::int64_t>(3 * B)) << "an overwrite inside the file";
  char buf[4];
  ASSERT_EQ(f.Read(buf, sizeof buf), 4) << "reads on after the written bytes";
  EXPECT_EQ(std::string(buf, 4), expected.substr(B + 3, 4));
  ASSERT_TRUE(f.Seek(3 * B - 1));
  // Starts on the last byte of the file: one of the ten bytes overwrites and nine are new, so the
  // size becomes 3 * B + 9.
  ASSERT_TRUE(f.Write("YYYYYYYYYY"));
  expected.replace(3 * B - 1, 1, "YYYYYYYYYY");
  EXPECT_EQ(f.Tell(), static_cast<std::int64_t>(3 * B + 9));
  EXPECT_EQ(f.Size(), static_cast<std::int64_t>(3 * B + 9)) << "a write past the end";
  ASSERT_TRUE(f.Seek(B - 4));
  ASSERT_EQ(f.Read(buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), expected.substr(B - 4, 4)) << "the seek wrote the bytes out first";
  // The read before it ended at offset B, so that is where this byte goes: a write after a read
  // continues from the read position, not from some position read ahead.
  ASSERT_TRUE(f.Write("Z"));
  expected[B] = 'Z';
  ASSERT_TRUE(f.Flush());
  File reader;
  ASSERT_TRUE(reader.Open(path, File::Mode::Read));
  // A second handle sees only what has left the first one's buffer, so the full size here proves
  // that the flush wrote it out.
  EXPECT_EQ(reader.Size(), static_cast<std::int64_t>(expected.size())) << "a flush makes them visible";
  reader.Close();
  EXPECT_TRUE(f.Close());
  EXPECT_TRUE(ReadAll(path) == expected);
}

TEST(FileIo, MovedFileTakesItsBufferedBytes) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string path = scratch.path() + "moved.txt";
  File a;
  ASSERT_TRUE(a.Open(path, File::Mode::Write));
  ASSERT_TRUE(a.Write("before "));
  File b(std::move(a));
  // The seven bytes have moved to b. Had a kept them too, closing it would write them a second
  // time.
  EXPECT_TRUE(a.Close()) << "nothing left behind to write";
  ASSERT_TRUE(b.Write("after"));
  File c;
  c = std::move(b);
  // Seven bytes from before the first move and five from after it, all still counted after the
  // second.
  EXPECT_EQ(c.Tell(), 12);
  {
    File d(std::move(c));  // the destructor writes them out
  }
  EXPECT_EQ(ReadAll(path), "before after");
}

#ifndef _WIN32
// A device that is always full: a write-out fails however the bytes came.
TEST(FileIo, FailedWriteOutFailsFlushCloseAndLaterWrites) {
  const std::string full = "/dev/full";
  File probe;
  // Opening the device works where it exists; it is the writing that fails, for lack of space.
  if (!probe.Open(full, File::Mode::Write)) TAVREL_SKIP() << "no " << full;
  probe.Close();
  struct Row {
    const char* what;
    std::size_t size;
    bool writeFails;  // at once: as large as the buffer
    bool checkByClose;
  } rows[] = {
      {"small write, then Flush", 10, false, false},
      {"small write, then Close", 10, false, true},
      {"one byte over the buffer", kFileWriteBuffer + 1, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    File f;
    ASSERT_TRUE(f.Open(full, File::Mode::Write));
    // Ten bytes only go into the buffer, so this write succeeds and the failure comes to light at
    // Flush or Close. More than a buffer has to be written out at once and fails here.
    EXPECT_EQ(f.Write(Pattern(row.size)), !row.writeFails);
    if (row.checkByClose) {
      EXPECT_FALSE(f.Close());
      EXPECT_FALSE(f.Write("x")) << "closed";
    } else {
      EXPECT_FALSE(f.Flush());
      // One byte would fit in the buffer, but after a failed write-out the file takes no more, so
      // a caller who looks only at later results still learns of the loss.
      EXPECT_FALSE(f.Write("x")) << "the failure stays";
      EXPECT_FALSE(f.Flush());
      EXPECT_FALSE(f.Close());
    }
    // The Close before this one has already reported the failure; it belongs to that file and must
    // not be told twice.
    EXPECT_TRUE(f.Close()) << "closed files have nothing to report";
  }
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  File f;
  ASSERT_TRUE(f.Open(full, File::Mode::Write));
  EXPECT_TRUE(f.Write("lost"));
  // Opening over an open file closes the old one, whose four buffered bytes cannot be written.
  // That failure must not carry over to the new file.
  ASSERT_TRUE(f.Open(scratch.path() + "fine.txt", File::Mode::Write)) << "a new file starts clean";
  EXPECT_TRUE(f.Write("fine"));
  EXPECT_TRUE(f.Close());
}
#endif

}  // namespace
}  // namespace tavrel::platform
