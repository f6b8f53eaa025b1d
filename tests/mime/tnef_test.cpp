// The TNEF reader over streams made by the test writer: names from the
// places Outlook puts them, file bytes exact, and damage that keeps every
// file finished before it. Each stream is read whole and a byte at a time.
// Then the files written out of a winmail.dat beside it, checked against
// Debian's tnef program where it is installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "charset/cp1251.h"
#include "mime/parse_limits.h"
#include "mime/parse_outcome.h"
#include "mime/tnef.h"
#include "mime/tnef_files.h"
#include "parse_support.h"
#include "tnef_writer.h"

namespace tavrel::mime::test {
namespace {

// Feeds hand-built TNEF streams to tnef::ReadContents and compares the files, names and damage
// flag it reports with expected values. StringSource hands a stream out in pieces of a chosen
// size; the reader answers with offsets into that stream, so the tests cut the contents out of the
// same string. The later tests go through Extracted, which stores a stream as winmail.dat in a
// Scratch folder, calls ExtractTnefFiles and reads the written files back by name. Names come back
// in windows-1251 and are turned into UTF-8 before they are compared.
class StringSource : public ByteSource {
 public:
  // Keeps a reference to the bytes, so the string must outlive the source; a temporary passed here
  // would be gone before the first Read.
  StringSource(const std::string& bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
  long long Read(char* buffer, std::size_t size) override {
    // The smallest of the caller's room, the piece size and what is left. Ten bytes in pieces of
    // four come as 4, 4, 2 and then 0, which marks the end of the stream.
    const std::size_t n = std::min({size, piece_, bytes_.size() - at_});
    std::copy(bytes_.data() + at_, bytes_.data() + at_ + n, buffer);
    at_ += n;
    return static_cast<long long>(n);
  }

 private:
  const std::string& bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

struct Found {
  std::string longName;  // UTF-8 here, for readable tables
  std::string title;
  std::string content;
  // Lets EXPECT_EQ compare whole vectors, so a missing, extra or reordered file fails just as a
  // wrong name does.
  bool operator==(const Found&) const = default;
};

// GoogleTest prints mismatches with this operator. Contents appear by size, since 200000 raw bytes
// would bury the message; two files of equal length that differ in their bytes alone print alike.
std::ostream& operator<<(std::ostream& out, const Found& f) {
  return out << "{" << f.longName << " | " << f.title << " | " << f.content.size() << " bytes}";
}

// For names stored as 8-bit text: the literals in this source are UTF-8, but the stream must hold
// them in its own code page.
std::string Cp(const std::string& utf8) { return charset::Utf8ToCp1251(utf8); }

// Since 7 is odd, i * 7 runs through all 256 byte values in each block of 256, and i / 256 shifts
// each block by one more. Byte 1 is 7; byte 256 is 1792 + 1, which leaves 1. Neighbouring blocks
// therefore differ, and a lost or swapped one changes the content. The pattern repeats after 65536
// bytes.
std::string AllBytes(std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size; ++i) out += static_cast<char>((i * 7 + i / 256) & 0xFF);
  return out;
}

// ReadContents must return true for every row, the damaged ones too: damage shows in the flag and
// in which files survive, not in a refusal.
TEST(TnefReader, StreamsTable) {
  const std::string big = AllBytes(200000);  // across several read blocks
  // The rows that cut this stream count from its end. The last title attribute takes 1 + 4 + 4 + 6
  // + 2 = 17 bytes. Cutting 20 therefore also takes the data's checksum and its last byte, while
  // cutting 12 leaves the data whole and 5 bytes of the title attribute. A change to the second
  // file's name moves both cuts.
  const std::string two = TnefWriter().File("A.TXT", "first").File("B.TXT", "second").Bytes();
  const std::string koi8Name = std::string("\xEF\xD4\xDE\xA3\xD4.txt") + '\0';  // "Отчёт.txt"
  // Names as long as the reader keeps, then many small attributes: each must
  // leave the names as they were.
  const std::string longest(limits::kMaxTnefName / 2 - 5, 'n');
  // Both names fill the limit as stored. For an even limit N the long name has N/2 - 5 letters, 4
  // for the extension and a zero unit, which makes N/2 units or N bytes; the title has N - 1
  // letters and its zero.
  TnefWriter manyAttributes;
  manyAttributes.Attribute(2, TnefWriter::kRenddata, std::string(14, '\0'))
      .Attribute(2, TnefWriter::kTitle, std::string(limits::kMaxTnefName - 1, 't') + '\0')
      .Attribute(2, TnefWriter::kAttachment, LongNameProps(longest + ".txt"));
  // An id that is none of the writer's own, 3000 times between the names and the data. The reader
  // must step over each one without touching the names it holds.
  for (int i = 0; i < 3000; ++i) manyAttributes.Attribute(2, 0x00069999, "x");
  // A second property block, this time without a name, must not clear the long name from the
  // first. The data comes last here, unlike in File, so the names must wait for it.
  manyAttributes.Attribute(2, TnefWriter::kAttachment, TnefProps().Long(TnefWriter::kMethod, 1).Bytes())
      .Attribute(2, TnefWriter::kData, "after them");
  struct Row {
    const char* what;
    std::string stream;
    std::vector<Found> files;
    // Kept apart from the file list because a loss need not count as damage: the row with an
    // impossible property count loses its properties and still expects false.
    bool damaged;
  } rows[] = {
      {"title only", TnefWriter().File("REPORT.TXT", "hello").Bytes(), {{"", "REPORT.TXT", "hello"}}, false},
      {"unicode long name",
       TnefWriter().File("OTCHET~1.TXT", "text", LongNameProps("Отчёт за год.txt")).Bytes(),
       {{"Отчёт за год.txt", "OTCHET~1.TXT", "text"}}, false},
      {"8-bit long name in the stream's code page",
       TnefWriter(1251).File("X.TXT", "t", TnefProps().Variable(TnefWriter::kLongFilename8, Cp("Счёт №5.txt") + '\0').Bytes()).Bytes(),
       {{"Счёт №5.txt", "X.TXT", "t"}}, false},
      {"8-bit long name in KOI8-R",
       TnefWriter(20866).File("X.TXT", "t", TnefProps().Variable(TnefWriter::kLongFilename8, koi8Name).Bytes()).Bytes(),
       {{"Отчёт.txt", "X.TXT", "t"}}, false},
      {"named and multi-valued properties before the name",
       TnefWriter().File("X.TXT", "t", TnefProps().NamedMultiString("ab", "cde").Long(0x0E200003, 1)
                                            .Variable(TnefWriter::kLongFilenameW, Utf16Le("long name.txt")).Bytes()).Bytes(),
       {{"long name.txt", "X.TXT", "t"}}, false},
      {"data only in the properties",
       TnefWriter().Attribute(2, TnefWriter::kRenddata, std::string(14, '\0'))
           .Attribute(2, TnefWriter::kTitle, std::string("P.BIN") + '\0')
           .Attribute(2, TnefWriter::kAttachment, TnefProps().Variable(TnefWriter::kDataBin, "in props").Bytes()).Bytes(),
       {{"", "P.BIN", "in props"}}, false},
      {"an empty file", TnefWriter().File("EMPTY.TXT", "").Bytes(), {{"", "EMPTY.TXT", ""}}, false},
      {"long names kept over many small attributes and properties without names", manyAttributes.Bytes(),
       {{longest + ".txt", std::string(limits::kMaxTnefName - 1, 't'), "after them"}}, false},
      {"a later long name replaces the earlier, a later title too",
       TnefWriter().File("FIRST.TXT", "t", LongNameProps("first.txt"))
           .Attribute(2, TnefWriter::kTitle, std::string("SECOND.TXT") + '\0')
           .Attribute(2, TnefWriter::kAttachment, LongNameProps("second.txt")).Bytes(),
       {{"second.txt", "SECOND.TXT", "t"}}, false},
      {"a large file", TnefWriter().File("BIG.BIN", big, LongNameProps("big.bin")).Bytes(),
       {{"big.bin", "BIG.BIN", big}}, false},
      {"two files", two, {{"", "A.TXT", "first"}, {"", "B.TXT", "second"}}, false},
      {"no code page attribute: windows-1251",
       TnefWriter(0).File(Cp("Счёт.TXT"), "t").Bytes(), {{"", "Счёт.TXT", "t"}}, false},
      {"bad checksum of the second file's data",
       TnefWriter().File("A.TXT", "first").Attribute(2, TnefWriter::kRenddata, std::string(14, '\0'))
           .Attribute(2, TnefWriter::kData, "second", true).Bytes(),
       {{"", "A.TXT", "first"}}, true},
      {"bad checksum of the properties after good data",
       TnefWriter().Attribute(2, TnefWriter::kRenddata, std::string(14, '\0'))
           .Attribute(2, TnefWriter::kData, "kept")
           .Attribute(2, TnefWriter::kTitle, std::string("SHORT.TXT") + '\0')
           .Attribute(2, TnefWriter::kAttachment, LongNameProps("lost long name.txt"), true)
           .File("NEVER.TXT", "after the damage").Bytes(),
       {{"", "SHORT.TXT", "kept"}}, true},
      {"cut in the middle of the second file's data", two.substr(0, two.size() - 20), {{"", "A.TXT", "first"}}, true},
      {"cut after the second file's data: kept without its names", two.substr(0, two.size() - 12),
       {{"", "A.TXT", "first"}, {"", "", "second"}}, true},
      {"a stray byte after the last attribute", two + "\x02", {{"", "A.TXT", "first"}, {"", "B.TXT", "second"}}, true},
      {"an unknown level", TnefWriter().File("A.TXT", "first").Attribute(7, TnefWriter::kData, "x").Bytes(),
       {{"", "A.TXT", "first"}}, true},
      {"a length past the end",
       TnefWriter().File("A.TXT", "first").Raw(std::string("\x02") + Le(TnefWriter::kData, 4) + Le(0xFFFFFFF0u, 4) + "xx").Bytes(),
       {{"", "A.TXT", "first"}}, true},
      {"property count past the data: the properties are lost, the file is not",
       TnefWriter().File("A.TXT", "first", Le(1000000, 4) + Le(TnefWriter::kLongFilenameW, 4)).Bytes(),
       {{"", "A.TXT", "first"}}, false},
  };
  for (const Row& row : rows) {
    // A piece of 1 MiB is larger than any stream here, so each read gets all it asks for; pieces
    // of one byte split every header, length and checksum across reads.
    for (std::size_t piece : {std::size_t(1) << 20, std::size_t(1)}) {
      StringSource source(row.stream, piece);
      tnef::Contents contents;
      ASSERT_TRUE(tnef::ReadContents(source, contents)) << row.what;
      std::vector<Found> files;
      for (const tnef::FileEntry& f : contents.files) {
        // Checked before substr, which would throw on an offset past the end and quietly shorten a
        // size that runs over it.
        ASSERT_LE(f.offset + f.size, row.stream.size()) << row.what;
        files.push_back({charset::Cp1251ToUtf8(f.longName), charset::Cp1251ToUtf8(f.title),
                         row.stream.substr(f.offset, f.size)});
      }
      EXPECT_EQ(files, row.files) << row.what << ", pieces of " << piece;
      EXPECT_EQ(contents.damaged, row.damaged) << row.what << ", pieces of " << piece;
    }
  }
}

TEST(TnefReader, WhatIsNotTnefIsRefused) {
  // Nothing at all, the first three bytes of the signature, a different file type, and the
  // signature in reversed byte order. The explicit lengths keep the zero bytes, at which a plain
  // literal would stop.
  for (const std::string& bytes : {std::string(), std::string("\x78\x9F\x3E"), std::string("MZ\x90\0\3\0\0\0", 8),
                                   std::string("\x22\x3E\x9F\x78\0\0", 6)}) {
    StringSource source(bytes, 64);
    tnef::Contents contents;
    // The four samples have different lengths (0, 3, 8 and 6), so the size is enough to tell which
    // one failed.
    EXPECT_FALSE(tnef::ReadContents(source, contents)) << bytes.size();
    EXPECT_TRUE(contents.files.empty());
  }
}

TEST(TnefReader, LimitsAtAndJustPastTheirValues) {
  for (std::size_t files : {limits::kMaxTnefFiles, limits::kMaxTnefFiles + 1}) {
    TnefWriter writer;
    // Numbered titles show which files were kept, not just how many.
    for (std::size_t i = 0; i < files; ++i) writer.File("F" + std::to_string(i), "x");
    StringSource source(writer.Bytes(), 1 << 20);
    tnef::Contents contents;
    ASSERT_TRUE(tnef::ReadContents(source, contents));
    EXPECT_EQ(contents.files.size(), limits::kMaxTnefFiles) << files;
    // The last title kept must be the one at the limit, so the file beyond it is dropped and does
    // not replace an earlier one.
    EXPECT_EQ(contents.files.back().title, "F" + std::to_string(limits::kMaxTnefFiles - 1));
  }
  for (std::size_t length : {limits::kMaxTnefName, limits::kMaxTnefName + 1}) {
    // The second file proves that the reader skips the rest of an overlong title and finds the
    // next attribute in its place.
    const std::string stream = TnefWriter().File(std::string(length, 'n'), "x").File("NEXT.TXT", "y").Bytes();
    StringSource source(stream, 1 << 20);
    tnef::Contents contents;
    ASSERT_TRUE(tnef::ReadContents(source, contents));
    // An ASSERT, because the next lines index both entries.
    ASSERT_EQ(contents.files.size(), 2u);
    EXPECT_EQ(contents.files[0].title, std::string(limits::kMaxTnefName, 'n')) << length;
    EXPECT_EQ(contents.files[1].title, "NEXT.TXT");
  }
}

// The files written beside a winmail.dat, by name, as the file system has them.
std::map<std::string, std::string> Extracted(const Scratch& scratch, const std::string& stream,
                                             std::uint32_t* anomalies = nullptr, std::size_t before = 0) {
  AttachmentFiles files(scratch.FolderArg());
  ParseOutcome outcome;
  // Stands for files that earlier parts of the message have already written; they use up the
  // shared bound without being on disk.
  outcome.attachments.resize(before, "earlier");
  outcome.attachmentFolder = scratch.FolderArg();
  platform::File winmail;  // made and taken as the extractor makes it
  std::string name;
  // Takes the name winmail.dat before the extraction, so a file of that name inside the stream has
  // to get another one.
  EXPECT_EQ(files.Create("winmail.dat", 1, winmail, name, outcome.anomalies), AttachmentFiles::Result::kCreated);
  winmail.Write(stream);
  // Closed first, so that the whole stream is in the file when ExtractTnefFiles gets its name.
  winmail.Close();
  EXPECT_TRUE(ExtractTnefFiles("winmail.dat", 1, files, outcome));
  if (anomalies) *anomalies = outcome.anomalies;
  std::map<std::string, std::string> result;
  for (const std::string& file : outcome.attachments) {
    // Skips the placeholders, which have no file to read. No stream here may hold a file of that
    // name, or it would be skipped too.
    if (file == "earlier") continue;
    result[charset::Cp1251ToUtf8(file)] = ReadNamed(scratch.FolderArg() + file);
  }
  return result;
}

TEST(TnefFiles, NamesGoThroughTheSanitiserAndTheDuplicateRule) {
  Scratch scratch;
  const std::string stream = TnefWriter()
                                 .File("A.TXT", "one", LongNameProps("dir\\sub/a.txt"))
                                 .File("A2.TXT", "two", LongNameProps("A.TXT"))
                                 .File("CON.TXT", "three")
                                 .File("WINMAIL.DAT", "four")
                                 .File("", "five")
                                 .File("Q.TXT", "six", LongNameProps("what?.txt"))
                                 .Bytes();
  // In stream order: the path is cut at both kinds of slash; A.TXT then clashes with a.txt because
  // case is ignored; a device name gets an underscore; WINMAIL.DAT clashes with the container; an
  // empty name gets a made-up one; the question mark is replaced.
  const std::map<std::string, std::string> want = {
      {"a.txt", "one"}, {"A (2).TXT", "two"}, {"_CON.TXT", "three"}, {"WINMAIL (2).DAT", "four"},
      {"attachment1.bin", "five"}, {"what_.txt", "six"}};
  std::uint32_t anomalies = 0;
  EXPECT_EQ(Extracted(scratch, stream, &anomalies), want);
  // Renaming a file is not damage to the stream.
  EXPECT_FALSE(anomalies & kAnomalyTnefDamaged);
}

TEST(TnefFiles, ADamagedStreamKeepsTheFilesBeforeTheDamage) {
  Scratch scratch;
  // The cut of 100 bytes takes the second file's title attribute (17), its data checksum (2) and
  // 81 of its 5000 data bytes, so that file is unfinished.
  const std::string stream =
      TnefWriter().File("A.TXT", "first", LongNameProps("first.txt")).File("B.TXT", std::string(5000, 'b')).Bytes();
  std::uint32_t anomalies = 0;
  EXPECT_EQ(Extracted(scratch, stream.substr(0, stream.size() - 100), &anomalies),
            (std::map<std::string, std::string>{{"first.txt", "first"}}));
  EXPECT_TRUE(anomalies & kAnomalyTnefDamaged);
  // The container stays as it was, byte for byte, so what could not be extracted is still there.
  EXPECT_EQ(ReadBytes(scratch.folder() / "winmail.dat"), stream.substr(0, stream.size() - 100));
}

// A message of many winmail.dat parts: files beyond the message's bound stay
// inside their winmail.dat.
TEST(TnefFiles, AllWinmailDatOfAMessageShareOneBound) {
  Scratch scratch;
  const std::string stream = TnefWriter().File("A.TXT", "a").File("B.TXT", "b").File("C.TXT", "c").Bytes();
  const std::size_t bound = limits::kMaxChunks + limits::kMaxTnefFiles;
  // With two places left, A.TXT and B.TXT are written and C.TXT is not.
  EXPECT_EQ(Extracted(scratch, stream, nullptr, bound - 2),
            (std::map<std::string, std::string>{{"A.TXT", "a"}, {"B.TXT", "b"}}));
}

#ifndef _WIN32
// Debian's tnef program, an independent decoder, must find the same files
// with the same bytes. It keeps 8-bit names as raw bytes where the
// component converts them, so the streams here use Unicode or ASCII names.
std::map<std::string, std::string> FromTnefProgram(const Scratch& scratch, const std::string& stream) {
  const fs::path out = scratch.root() / "tnef-program";
  fs::create_directories(out);
  // Written beside the output folder, not into it, or the input would be listed among the
  // extracted files.
  WriteBytes(scratch.root() / "program.dat", stream);
  // The paths stand in single quotes for the shell, so the scratch path must not contain one.
  const std::string command = "tnef --overwrite -f '" + (scratch.root() / "program.dat").string() + "' -C '" +
                              out.string() + "' 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(out)) files[entry.path().filename().string()] = ReadBytes(entry.path());
  return files;
}

TEST(TnefFiles, TheSameFilesAsDebiansTnefProgram) {
  // A missing program fails the test instead of skipping it, so the comparison cannot drop out
  // unnoticed.
  if (std::system("command -v tnef >/dev/null 2>&1") != 0) FAIL() << "the tnef program is missing: ./run setup";
  const std::string streams[] = {
      TnefWriter().File("REPORT.TXT", "hello\r\nworld\r\n").Bytes(),
      TnefWriter().File("OTCHET~1.DOC", AllBytes(70000), LongNameProps("Отчёт за 2026 год.doc"))
          .File("SCAN.PDF", AllBytes(3), LongNameProps("scan of the contract.pdf"))
          .File("EMPTY.TXT", "")
          .Bytes(),
      TnefWriter(20866).File("PHOTO.JPG", AllBytes(1000), LongNameProps("Фото (лето).jpg")).Bytes(),
  };
  for (const std::string& stream : streams) {
    // A new folder for each stream, so files left by the previous one do not enter the comparison.
    Scratch scratch;
    EXPECT_EQ(Extracted(scratch, stream), FromTnefProgram(scratch, stream));
  }
}
#endif

}  // namespace
}  // namespace tavrel::mime::test
