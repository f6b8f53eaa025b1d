// The text and attachment parts, byte for byte, the size an attachment's
// body is measured at, and the ways writing an attachment part fails.
#include <gtest/gtest.h>
#include "skip.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "charset/header_encode.h"
#include "charset/header_words.h"
#include "mime/attachment_part.h"
#include "mime/compose_output.h"
#include "mime/compose_support.h"
#include "mime/limits.h"
#include "mime/text_part.h"

namespace tavrel::mime {
namespace {

using test::Bytes;
using test::Cp;
using test::ExpectedAttachment;
using test::ScratchFolder;
using test::WriteAll;

// Test paths are joined with it because AttachmentFileName splits a path at the platform's own
// separator.
const char kSep = platform::kPathSeparator;

// The whole attachment part as the composer writes it into memory: false
// when its header cannot be built or its body cannot be written.
bool AttachmentPart(const std::string& source, const std::string& type, int code, std::string& part,
                    std::size_t limit = std::numeric_limits<std::size_t>::max()) {
  // The caller may pass the same string again, so old bytes go first; the tests compare or measure
  // the whole of part afterwards.
  part.clear();
  std::string header;
  // The header is built in its own string before any output exists, so a refused source or type
  // leaves part empty.
  if (!AttachmentPartHeader(source, type, code, header)) return false;
  ComposeOutput out(part, limit);
  // The order matters and each step runs only if the one before it succeeded: header, then the
  // base64 body, then Finish, whose result counts as much as that of the writes.
  return out.Write(header) && WriteAttachmentBody(source, out) && out.Finish();
}

// Ends with the blank line that closes the header, so an expected part is this string followed
// directly by the body.
std::string QpHeader(const char* charset) {
  return std::string("Content-type: text/plain; charset=") + charset +
         "\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
}
std::string EightBitHeader(const char* charset) {
  return std::string("Content-type: text/plain; charset=") + charset +
         "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
}

TEST(TextPart, Cases) {
  // The code field picks the charset. A transfer of 0 asks for quoted-printable and any other
  // value for 8bit, while file is the complete expected part.
  struct Case {
    const char* name;
    std::string text;
    int code;
    int transfer;
    std::string file;
  };
  // 998 bytes without the line end is the longest line that stays 8bit; the next test sends 999
  // and gets quoted-printable.
  const std::string line998(998, 'w'), line999(999, 'w');
  // Text goes in as windows-1251, where Cp puts it. In UCS-2, "A\r\nB" is the bytes 00 41 00 0D 00
  // 0A 00 42; the letters stay readable and the zero, CR and LF bytes become escapes. The same
  // leading zero byte is why 8bit "A" in UCS-2 has an empty body. The NUL case gives its length,
  // 5, because a plain literal would end at the NUL.
  const Case cases[] = {
      {"koi8-r quoted-printable", Cp("Привет"), 1, 0, QpHeader("koi8-r") + "=F0=D2=C9=D7=C5=D4"},
      {"utf-8 8bit", Cp("Привет"), 6, 1, EightBitHeader("utf-8") + "Привет"},
      {"every non-zero transfer code is 8bit", "a", 0, -3, EightBitHeader("windows-1251") + "a"},
      {"unknown charset code is windows-1251", Cp("Я"), 42, 1, EightBitHeader("windows-1251") + Cp("Я")},
      {"bare LF and CR become CR LF", "a\nb\rc\r\nd\n\n", 0, 1, EightBitHeader("windows-1251") + "a\r\nb\r\nc\r\nd\r\n\r\n"},
      {"line ends before quoted-printable", "a\nb", 0, 0, QpHeader("windows-1251") + "a\r\nb"},
      {"a line of one period passes as it is", "x\r\n.\r\ny", 0, 1, EightBitHeader("windows-1251") + "x\r\n.\r\ny"},
      {"8bit stops at a NUL byte", std::string("ab\0cd", 5), 0, 1, EightBitHeader("windows-1251") + "ab"},
      {"8bit UCS-2 stops at its first zero byte", "A", 7, 1, EightBitHeader("iso-10646-ucs-2")},
      {"UCS-2 line ends are escaped, the body ends in a soft break", "A\r\nB", 7, 0,
       QpHeader("iso-10646-ucs-2") + "=00A=00=0D=00=0A=00B="},
      {"998-byte line stays 8bit", line998 + "\r\nz", 0, 1, EightBitHeader("windows-1251") + line998 + "\r\nz"},
      {"empty text", "", 1, 0, QpHeader("koi8-r")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TextPart(c.text, c.code, c.transfer), c.file);
  }
}

TEST(TextPart, OverlongLineIn8bitIsSentQuotedPrintable) {
  // One text has its overlong line first and the other last, with no line end after it, so the
  // length scan must cover both places. Transfer 1 asks for 8bit, and the header shows that the
  // request was overridden.
  for (const std::string& text : {std::string(999, 'w') + "\r\nend", "start\r\n" + std::string(2000, 'w')}) {
    const std::string file = TextPart(text, 0, 1);
    ASSERT_TRUE(file.starts_with(QpHeader("windows-1251")));
    std::size_t longest = 0, start = 0;
    // Measures each line that a CR LF closes; when no more is found, start stands just past the
    // last one.
    for (std::size_t end; (end = file.find("\r\n", start)) != std::string::npos; start = end + 2) {
      longest = std::max(longest, end - start);
    }
    // The unclosed tail has not been measured by the loop, so it is added here; without it a long
    // final line would pass unnoticed.
    EXPECT_LE(std::max(longest, file.size() - start), 77u);
  }
}

TEST(WriteAttachmentPart, SizesAroundPiecesAndBlocks) {
  ScratchFolder folder;
  // The number of input bytes in a full block. The sizes below sit on and beside its edge, where a
  // carry from one block to the next would go wrong.
  const std::size_t block = kBase64Piece * kBase64PiecesPerBlock;
  // 57 bytes encode to 76 base64 characters, the longest line MIME allows, so 56, 57 and 58
  // straddle one full line and 114 fills two. The small sizes are spelled std::size_t{...} so that
  // the list has a single element type.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{56}, std::size_t{57}, std::size_t{58},
                           std::size_t{114}, block - 1, block, block + 1, 3 * block + 58}) {
    SCOPED_TRACE(size);
    const std::string data = Bytes(size);
    const std::string source = folder.File("data.bin");
    ASSERT_TRUE(WriteAll(source, data));
    std::string part, header;
    ASSERT_TRUE(AttachmentPart(source, "application/octet-stream", 1, part));
    EXPECT_EQ(part, ExpectedAttachment("application/octet-stream", "data.bin", data));
    ASSERT_TRUE(AttachmentPartHeader(source, "application/octet-stream", 1, header));
    // AttachmentBodySize sees only the file's size, not its bytes, yet has to agree exactly with
    // what was written, line ends included.
    EXPECT_EQ(header.size() + AttachmentBodySize(size), part.size()) << "the measured size";
  }
}

TEST(WriteAttachmentPart, FileNameForms) {
  ScratchFolder folder;
  struct Case {
    std::string name;
    int code;
    std::string written;
    std::string filename;  // "" for the quoted name itself
  };
  // The UTF-8 bytes of the five Cyrillic letters, two escapes per letter. Both charset codes
  // expect the same text, since filename* is in UTF-8 whichever charset the name parameter uses.
  const std::string otchetUtf8 = "%D0%BE%D1%82%D1%87%D1%91%D1%82";
  const Case cases[] = {
      {"report.pdf", 0, "report.pdf", ""},
      {"report.pdf", 1, "report.pdf", ""},
      {Cp("отчёт.pdf"), 0, "=?windows-1251?b?7vL3uPIucGRm?=", "\tfilename*=utf-8''" + otchetUtf8 + ".pdf"},
      {Cp("отчёт.pdf"), 1, "=?koi8-r?b?z9Teo9QucGRm?=", "\tfilename*=utf-8''" + otchetUtf8 + ".pdf"},
  };
  for (const Case& c : cases) {
    const std::string source = folder.File(c.name);
    const bool ascii = std::all_of(c.name.begin(), c.name.end(), [](char ch) { return ch > 0; });
    // Only a name with Cyrillic letters may skip the test. If an ASCII name cannot be stored, the
    // assertion below reports a real failure.
    if (!ascii && !WriteAll(source, "x")) {
      TAVREL_SKIP() << "the system cannot store Cyrillic file names here (under Wine: LC_ALL names "
                      "no installed UTF-8 locale)";
    }
    ASSERT_TRUE(WriteAll(source, "x"));
    std::string part;
    ASSERT_TRUE(AttachmentPart(source, "application/pdf", c.code, part));
    EXPECT_EQ(part, ExpectedAttachment("application/pdf", c.written, "x", c.filename));
    platform::RemoveFile(source);
  }
}

// A name that could close the quoted string or escape from it never stands
// in quotes as itself: one encoded word, and the RFC 2231 form.
TEST(NameParameters, HostileAndLongNames) {
  struct Case {
    std::string name;
    int code;
    std::string nameParameter;
    std::string filename;
  };
  // A quote, a backslash or a tab forces the encoded forms, while a space alone leaves the name in
  // quotes. In the first file name %22, %3B, %20 and %3D are the quote, semicolon, space and
  // equals sign.
  const Case cases[] = {
      {"x.txt\"; filename=\"evil.exe", 1, "=?koi8-r?b?eC50eHQiOyBmaWxlbmFtZT0iZXZpbC5leGU=?=",
       "\tfilename*=utf-8''x.txt%22%3B%20filename%3D%22evil.exe"},
      {"back\\slash.txt", 0, "=?windows-1251?b?YmFja1xzbGFzaC50eHQ=?=",
       "\tfilename*=utf-8''back%5Cslash.txt"},
      {"tab\there.txt", 2, "=?iso-8859-5?b?dGFiCWhlcmUudHh0?=", "\tfilename*=utf-8''tab%09here.txt"},
      {"plain name.txt", 6, "plain name.txt", "\tfilename=\"plain name.txt\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameParameter(c.name, c.code), c.nameParameter) << c.name;
    EXPECT_EQ(FilenameParameters(c.name), c.filename) << c.name;
  }
  // A long Cyrillic name: numbered sections within 78 characters, no escape
  // cut in two.
  std::string longName;
  // Each letter is two UTF-8 bytes, so six characters once escaped; 40 of them make 240, far more
  // than one 78-character line holds.
  for (int i = 0; i < 40; ++i) longName += Cp("я");
  const std::string lines = FilenameParameters(longName + ".txt");
  std::string joined;
  std::size_t start = 0;
  int section = 0;
  for (;;) {
    const std::size_t end = lines.find("\r\n", start);
    std::string line = lines.substr(start, end == std::string::npos ? std::string::npos : end - start);
    EXPECT_LE(line.size(), 78u) << line;
    // Sections must count up from 0 without gaps, and only section 0 carries the charset prefix.
    const std::string head = "\tfilename*" + std::to_string(section) + "*=" + (section ? "" : "utf-8''");
    ASSERT_EQ(line.substr(0, head.size()), head) << line;
    // Each section but the last ends in a semicolon, which is a separator and must not reach the
    // joined value.
    if (end != std::string::npos) {
      ASSERT_EQ(line.back(), ';');
      line.pop_back();
    }
    const std::string value = line.substr(head.size());
    // A percent sign needs both hex digits in the same section, so the index two places on must
    // still lie inside value.
    for (std::size_t at = value.find('%'); at != std::string::npos; at = value.find('%', at + 1))
      EXPECT_LT(at + 2, value.size()) << "escapes stay whole: " << value;
    joined += value;
    ++section;
    if (end == std::string::npos) break;
    start = end + 2;
  }
  EXPECT_GT(section, 1);
  // The full value is cut to the length of joined, so a name that was shortened still has to match
  // as far as it goes, while extra or reordered sections fail.
  EXPECT_EQ(joined, [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "%D1%8F";
    return s + ".txt";
  }().substr(0, joined.size()));
}

// The name a script gives: refused characters become "_", nothing else
// changes; a name needing more than one encoded word is written as several
// of at most 75 characters, one per folded line, which decode back to it in
// every charset.
TEST(NameParameters, ShownNamesAndSeveralWords) {
  // Each refused character gives its own underscore: the four after the b become four, not one.
  EXPECT_EQ(ShownAttachmentName(Cp("Акт 12/2026: \"итог\" <a|b>*?\\.pdf")),
            Cp("Акт 12_2026_ _итог_ _a_b____.pdf"));
  // The literal is split after \x7f because the hex escape would otherwise swallow the c. The tab
  // and the DEL are replaced, while the final period and space stay.
  EXPECT_EQ(ShownAttachmentName(std::string("a\tb\x7f" "c . ")), "a_b_c . ");

  // In UCS-2 even the short name is 54 bytes, or 72 base64 characters before the charset is added,
  // so it too needs several words there.
  const std::string names[] = {Cp("Счёт № 17 от 03.03.2026.pdf"),
                               Cp("Счёт-фактура № 1234567 от 03.03.2026 на поставку товара по договору "
                                  "№ 77/2025, полная версия с приложениями.pdf")};
  for (int code = 0; code <= 7; ++code) {
    for (const std::string& name : names) {
      SCOPED_TRACE(code);
      const std::string value = NameParameter(name, code);
      // The parameter is put back into its header line because the fold limit counts the leading
      // tab, the parameter name and the quotes.
      const std::string line = "\tname=\"" + value + "\"";
      std::size_t words = 0;
      std::size_t start = 0;
      for (;;) {
        const std::size_t end = line.find("\r\n", start);
        const std::string piece = line.substr(start, end == std::string::npos ? end : end - start);
        const std::size_t open = piece.find("=?");
        ASSERT_NE(open, std::string::npos) << piece;
        const std::string word = piece.substr(open, piece.rfind("?=") + 2 - open);
        EXPECT_LE(word.size(), 75u) << word;
        // A name that fits one word is not folded: 75 characters plus the tab, name= and two
        // quotes can reach 83, so the 78 limit applies only to folded values.
        if (charset::EncodedWord(name, code).size() > 75) {
          EXPECT_LE(piece.size(), 78u) << piece;
        }
        ++words;
        if (end == std::string::npos) break;
        // A folded line must begin with white space, or a parser would read it as a new header.
        EXPECT_EQ(line[end + 2], '\t');
        start = end + 2;
      }
      EXPECT_EQ(words > 1, charset::EncodedWord(name, code).size() > 75) << value;
      std::string decoded;
      std::string unfolded = value;
      // Undoes the folding. The space left between two neighbouring encoded words is dropped by
      // decoding, so the pieces join without a gap.
      for (std::size_t i; (i = unfolded.find("\r\n\t")) != std::string::npos;) unfolded.replace(i, 3, " ");
      ASSERT_TRUE(charset::DecodeHeaderWords(unfolded, decoded));
      std::string expected = name;
      if (code == 1) std::replace(expected.begin(), expected.end(), '\xB9', ' ');  // KOI8-R has no "№"
      EXPECT_EQ(decoded, expected) << unfolded;
    }
  }
}

// An inline image's part: its Content-ID and an inline disposition.
TEST(WriteAttachmentPart, InlineImageHeader) {
  std::string header;
  // The test writes no such file: the header comes from the arguments alone, and the shown name
  // replaces tmp4F2A.png in both parameters.
  const std::string path = std::string("x") + kSep + "tmp4F2A.png";
  ASSERT_TRUE(AttachmentPartHeader(path, "image/png", 1, header, "logo.png", "logo@firm"));
  EXPECT_EQ(header,
            "Content-type: image/png;\r\n\tname=\"logo.png\"\r\nContent-ID: <logo@firm>\r\n"
            "Content-Disposition: inline;\r\n\tfilename=\"logo.png\"\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\n");
  // Without a Content-ID the disposition is attachment, and the slash in the shown name becomes an
  // underscore.
  ASSERT_TRUE(AttachmentPartHeader(path, "application/pdf", 1, header, "a/b.pdf"));
  EXPECT_EQ(header,
            "Content-type: application/pdf;\r\n\tname=\"a_b.pdf\"\r\n"
            "Content-Disposition: attachment;\r\n\tfilename=\"a_b.pdf\"\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\n");
}

TEST(WriteAttachmentPart, Failures) {
  ScratchFolder folder;
  const std::string source = folder.File("a.bin");
  ASSERT_TRUE(WriteAll(source, "data"));
  // The file exists, so the refusal must come from the path having no folder, not from a missing
  // file.
  ASSERT_TRUE(WriteAll("compose_bare_name.bin", "data"));  // in the current directory
  // Path() ends with a separator; dropping it gives the second spelling of the folder.
  const std::string dir = folder.Path().substr(0, folder.Path().size() - 1);
  std::string header;
  // Built only for its length. The last case allows four more bytes, but "data" takes eight base64
  // characters, so the header fits and the body does not.
  ASSERT_TRUE(AttachmentPartHeader(source, "a/b", 0, header));
  constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();
  struct Case {
    const char* name;
    std::string source, type;
    std::size_t limit;
  };
  // Both wildcard patterns match a.bin, which exists, so a source that was expanded instead of
  // refused would succeed.
  const Case cases[] = {
      {"bare file name", "compose_bare_name.bin", "a/b", kUnlimited},
      {"folder", dir, "a/b", kUnlimited},
      {"folder with final separator", folder.Path(), "a/b", kUnlimited},
      {"missing file", folder.File("none.bin"), "a/b", kUnlimited},
      {"wildcard", folder.File("*.bin"), "a/b", kUnlimited},
      {"single-character wildcard", folder.File("?.bin"), "a/b", kUnlimited},
      {"empty content type", source, "", kUnlimited},
      {"empty source", "", "a/b", kUnlimited},
      {"memory full after the header", source, "a/b", header.size() + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string part;
    EXPECT_FALSE(AttachmentPart(c.source, c.type, 0, part, c.limit));
    EXPECT_LE(part.size(), c.limit);
  }
  // It lies outside the scratch folder, so it is removed by hand.
  platform::RemoveFile("compose_bare_name.bin");
}

TEST(AttachmentFileName, LastSeparator) {
  std::string name;
  EXPECT_TRUE(AttachmentFileName(std::string("a") + kSep + "b" + kSep + "c.txt", name));
  EXPECT_EQ(name, "c.txt");
  // A path without a separator is refused, which is also why the bare name fails in the test
  // above.
  EXPECT_FALSE(AttachmentFileName("c.txt", name));
#ifdef _WIN32
  // On Windows both slashes separate, and the last of either kind decides.
  EXPECT_TRUE(AttachmentFileName("C:\\in/out\\x/y.doc", name));
  EXPECT_EQ(name, "y.doc");
#else
  EXPECT_TRUE(AttachmentFileName("/in/a\\b.doc", name));
  EXPECT_EQ(name, "a\\b.doc") << "a backslash is part of a Linux file name";
#endif
}

}  // namespace
}  // namespace tavrel::mime
