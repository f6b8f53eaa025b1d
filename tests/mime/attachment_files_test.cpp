// The files of an Attachment folder: unique names without regard to case,
// numbering that goes on where it left off, and the generic name for a name
// the file system refuses.
#include <gtest/gtest.h>
#include "skip.h"

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mount.h>
#include <unistd.h>
#endif

#include "mime/attachment_name_files.h"
#include "mime/parse_outcome.h"
#include "parse_support.h"

namespace tavrel::mime::test {
namespace {

struct Made {
  AttachmentFiles::Result result;
  std::string name;
};

Made CreateOne(AttachmentFiles& files, const std::string& name, unsigned number, std::uint32_t& anomalies,
               const std::string& content = "x") {
  platform::File out;
  Made made;
  made.result = files.Create(name, number, out, made.name, anomalies);
  if (made.result == AttachmentFiles::Result::kCreated) {
    out.Write(content);
    out.Close();
  }
  return made;
}

TEST(AttachmentFiles, DuplicateNamesTable) {
  // Two long names whose numbered forms share one cut stem share numbers.
  const std::string long1 = std::string(195, 'n') + "1.txt";
  const std::string long2 = std::string(195, 'n') + "2.txt";
  const std::string cut = std::string(183, 'n');
  struct Row {
    std::vector<std::string> sent;
    std::vector<std::string> stored;
  } rows[] = {
      {{"a.txt", "A.TXT", "a.txt", "a (2).txt"}, {"a.txt", "A (2).TXT", "a (3).txt", "a (2) (2).txt"}},
      {{"noext", "noext", "NoExt"}, {"noext", "noext (2)", "NoExt (3)"}},
      {{".pdf", ".pdf", ".PDF"}, {".pdf", "(2).pdf", "(3).PDF"}},
      {{"", "", "attachment2.bin"}, {"attachment1.bin", "attachment2.bin", "attachment2 (2).bin"}},
      {{"CON.txt", "con.txt"}, {"_CON.txt", "_con (2).txt"}},
      {{long1, long2, long1, long2, long1}, {long1, long2, cut + " (2).txt", cut + " (3).txt", cut + " (4).txt"}},
      {{"\xCE\xF2\xF7\xB8\xF2.doc", "\xEE\xF2\xF7\xA8\xF2.DOC"}, {"\xCE\xF2\xF7\xB8\xF2.doc", "\xEE\xF2\xF7\xA8\xF2 (2).DOC"}},
  };
  for (const Row& row : rows) {
    Scratch scratch;
    AttachmentFiles files(scratch.FolderArg());
    std::uint32_t anomalies = 0;
    std::vector<std::string> stored;
    for (std::size_t i = 0; i < row.sent.size(); ++i) {
      const Made made = CreateOne(files, row.sent[i], static_cast<unsigned>(i + 1), anomalies);
      EXPECT_EQ(made.result, AttachmentFiles::Result::kCreated) << row.sent[i];
      stored.push_back(made.name);
      EXPECT_EQ(ReadNamed(scratch.FolderArg() + made.name), "x") << made.name;
    }
    EXPECT_EQ(stored, row.stored);
    EXPECT_TRUE(anomalies & kAnomalyAttachmentRenamed);
  }
}

// Numbering goes on from the last number given to a name, so each file
// costs one try, and a name taken by numbering is numbered in its turn.
// Wine makes files slowly, hence fewer there; the time is the benchmark's.
#ifdef _WIN32
constexpr unsigned kOneName = 2000;
#else
constexpr unsigned kOneName = 10000;
#endif

TEST(AttachmentFiles, ThousandsOfFilesOfOneNameAreAllKept) {
  Scratch scratch;
  AttachmentFiles files(scratch.FolderArg());
  std::uint32_t anomalies = 0;
  std::set<std::string> names;
  for (unsigned i = 1; i <= kOneName; ++i) {
    const Made made = CreateOne(files, "a.txt", i, anomalies, "");
    ASSERT_EQ(made.result, AttachmentFiles::Result::kCreated) << i;
    names.insert(made.name);
  }
  EXPECT_EQ(names.size(), kOneName);
  EXPECT_TRUE(names.count("a.txt"));
  const auto numbered = [](unsigned n) { return "a (" + std::to_string(n) + ").txt"; };
  EXPECT_TRUE(names.count(numbered(kOneName)));
  EXPECT_EQ(CreateOne(files, numbered(kOneName + 1), 1, anomalies).name, numbered(kOneName + 1));
  EXPECT_EQ(CreateOne(files, "a.txt", 1, anomalies).name, numbered(kOneName + 2));
}

TEST(AttachmentFiles, AFileAlreadyInTheFolderIsNeverReplaced) {
  Scratch scratch;
  WriteBytes(scratch.folder() / "report.pdf", "older");
  AttachmentFiles files(scratch.FolderArg());
  std::uint32_t anomalies = 0;
  EXPECT_EQ(CreateOne(files, "report.pdf", 1, anomalies).name, "report (2).pdf");
  EXPECT_EQ(ReadBytes(scratch.folder() / "report.pdf"), "older");

  // Clashes one after the other, with names of other letter case among them.
  WriteBytes(scratch.folder() / "plan.txt", "1");
  WriteBytes(scratch.folder() / "plan (2).txt", "2");
  WriteBytes(scratch.folder() / "plan (3).txt", "3");
  EXPECT_EQ(CreateOne(files, "plan.txt", 2, anomalies).name, "plan (4).txt");
  EXPECT_EQ(CreateOne(files, "PLAN.txt", 3, anomalies).name, "PLAN (5).txt");
  EXPECT_EQ(ReadBytes(scratch.folder() / "plan (3).txt"), "3");
}

// Under Wine with the C locale no Cyrillic file name can be made, the case
// the generic name is for; elsewhere the name is kept. The Windows build runs
// this once more under that locale, with TAVREL_CYRILLIC_REFUSED set.
TEST(AttachmentFiles, ANameTheFileSystemRefusesGetsTheGenericName) {
  const bool refused = std::getenv("TAVREL_CYRILLIC_REFUSED") != nullptr;
  struct Row {
    std::string sent;
    std::string stored;  // where Cyrillic names are refused
  } rows[] = {
      {"\xCE\xF2\xF7\xB8\xF2.pdf", "attachment1.pdf"},
      {"\xCE\xF2\xF7\xB8\xF2.\xE4\xEE\xEA", "attachment2.bin"},  // the extension is refused too
      {"\xCE\xF2\xF7\xB8\xF2.pdf", "attachment3.pdf"},
      {"plain.pdf", "plain.pdf"},
  };
  Scratch scratch;
  AttachmentFiles files(scratch.FolderArg());
  std::uint32_t anomalies = 0;
  for (unsigned i = 0; i < std::size(rows); ++i) {
    const Made made = CreateOne(files, rows[i].sent, i + 1, anomalies, rows[i].sent);
    EXPECT_EQ(made.result, AttachmentFiles::Result::kCreated) << rows[i].sent;
    const std::string expected = refused ? rows[i].stored : i == 2 ? "\xCE\xF2\xF7\xB8\xF2 (2).pdf" : rows[i].sent;
    EXPECT_EQ(made.name, expected);
    EXPECT_EQ(ReadNamed(scratch.FolderArg() + made.name), rows[i].sent);
  }
  EXPECT_FALSE(anomalies & kAnomalyAttachmentSkipped);
}

// A name of 126 Cyrillic letters fits 200 bytes of windows-1251 but not the
// 255 bytes a Linux name may have: it is shortened, never refused.
TEST(AttachmentFiles, ALongCyrillicNameIsShortenedToWhatTheFileSystemTakes) {
  Scratch scratch;
  AttachmentFiles files(scratch.FolderArg());
  std::uint32_t anomalies = 0;
  const std::string name = std::string(126, '\xE0') + ".txt";
  const Made made = CreateOne(files, name, 1, anomalies, "long");
  ASSERT_EQ(made.result, AttachmentFiles::Result::kCreated);
  EXPECT_LE(platform::NameUnits(made.name), 200u);
#ifdef _WIN32
  // Windows takes the 130 units whole; Wine keeps its files on a Linux file
  // system, which refuses the 256 bytes of UTF-8: then the generic name.
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  const bool wine = ntdll && GetProcAddress(ntdll, "wine_get_version");
  EXPECT_EQ(made.name, wine ? "attachment1.txt" : name);
#else
  EXPECT_EQ(made.name, std::string(98, '\xE0') + ".txt");
#endif
  EXPECT_EQ(ReadNamed(scratch.FolderArg() + made.name), "long");
  const Made again = CreateOne(files, name, 2, anomalies, "again");
  EXPECT_LE(platform::NameUnits(again.name), 200u);
  EXPECT_NE(again.name, made.name);
}

#ifndef _WIN32
// A full disk is no refused name: nothing else is tried, the caller learns
// of it. A tmpfs with its few inodes used up refuses every new file.
TEST(AttachmentFiles, AFullDiskIsReportedNotWorkedAround) {
  Scratch scratch;
  const std::string folder = (scratch.root() / "full").string();
  fs::create_directories(folder);
  if (geteuid() != 0 || mount("tavrel-names", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,nr_inodes=8") != 0) {
    TAVREL_SKIP() << "needs root to mount a small tmpfs";
  }
  const std::string dir = folder + "/";
  int made = 0;
  for (platform::File fill; made < 100 && fill.Open(dir + "fill" + std::to_string(made), platform::File::Mode::Write);) ++made;
  AttachmentFiles files(dir);
  std::uint32_t anomalies = 0;
  platform::File out;
  std::string name;
  EXPECT_LT(made, 100);
  EXPECT_EQ(files.Create("\xCE\xF2\xF7\xB8\xF2.pdf", 1, out, name, anomalies), AttachmentFiles::Result::kDiskFull);
  EXPECT_FALSE(fs::exists(folder + "/attachment1.pdf"));
  EXPECT_EQ(umount2(folder.c_str(), MNT_DETACH), 0);
}
#endif

}  // namespace
}  // namespace tavrel::mime::test
