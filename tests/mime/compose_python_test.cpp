// Composed messages read back by an independent parser, Python's email
// package (compose_check.py): for every charset and transfer code, the
// subject, display names, text and attachments must decode to exactly what
// was given, under the declared charsets, encodings and content types.
#include <gtest/gtest.h>
#include "skip.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "charset/charset.h"
#include "mime/compose_support.h"
#include "mime/mime_engine.h"
#include "mime/mime_types.h"

namespace tavrel::mime {
namespace {

using test::Cp;
using test::ScratchFolder;

// The strings are as the checker reported them, with name and body already turned back from hex
// into bytes.
struct DecodedPart {
  std::string type, charset, encoding, name, body;
};

// The defaults make a missing record fail: defects starts at -1, which never equals the expected
// 0, and the count kept beside each header value exposes one that appears twice.
struct Decoded {
  std::map<std::string, std::pair<int, std::string>> headers;  // count, UTF-8 value
  std::string type, boundary;
  std::vector<DecodedPart> parts;
  int defects = -1;
};

#ifndef _WIN32
// Takes two digits at a time, so "D1" becomes the byte 209. A lone last digit is ignored, and stoi
// throws if a pair does not start with a hex digit.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Empty fields are kept and n tabs give n + 1 fields, so even an empty line yields one and f[0]
// below is always there.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

// A full path, so the file that PythonAvailable opens is the very one the command runs.
const char kPython[] = "/usr/bin/python3";

bool PythonAvailable() {
  std::FILE* f = std::fopen(kPython, "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

// Runs the checker over a message file and reads its records.
bool ReadBack(const std::string& path, Decoded& decoded) {
  // The single quotes keep a path with spaces in one piece for the shell, so neither path may
  // contain a single quote itself. The directory macro is a string literal, joined to its
  // neighbours at compile time.
  const std::string command = std::string(kPython) + " '" TAVREL_MIME_TEST_DIR "/compose_check.py' '" + path + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  std::string output;
  char block[65536];
  // Reads until the checker closes its end, before pclose waits for it: a megabyte attachment
  // comes back as two megabytes of hex, and a checker blocked on a full pipe would never exit.
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;) output.append(block, got);
  if (pclose(pipe) != 0) return false;
  std::size_t start = 0;
  // Only lines closed by a newline count as records.
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::vector<std::string> f = Fields(output.substr(start, end - start));
    if (f[0] == "header" && f.size() == 4) {
      decoded.headers[f[1]] = {std::stoi(f[2]), Unhex(f[3])};
    } else if (f[0] == "type" && f.size() == 3) {
      decoded.type = f[1];
      decoded.boundary = f[2];
    } else if (f[0] == "part" && f.size() == 6) {
      // Hex digits never include a dash, so "-" cannot be mistaken for an encoded name and is kept
      // as it is.
      decoded.parts.push_back({f[1], f[2], f[3], f[4] == "-" ? "-" : Unhex(f[4]), Unhex(f[5])});
    } else if (f[0] == "defects" && f.size() == 2) {
      decoded.defects = std::stoi(f[1]);
    } else {
      // An unknown record or a wrong field count fails the whole read, so the checker's output
      // format and this chain must change together.
      return false;
    }
  }
  return true;
}
#else
bool ReadBack(const std::string&, Decoded&) { return false; }
#endif

// Every line of the file ends in CR LF and holds at most 998 bytes.
void ExpectWireLines(const std::string& file) {
  std::size_t start = 0, longest = 0;
  for (std::size_t i = 0; i < file.size(); ++i) {
    // FAIL returns from the function at once, which gtest allows only in a function returning
    // void; the caller carries on with its other checks.
    if (file[i] == '\n' && (i == 0 || file[i - 1] != '\r')) FAIL() << "bare LF at " << i;
    if (file[i] == '\r' && (i + 1 == file.size() || file[i + 1] != '\n')) FAIL() << "bare CR at " << i;
    if (file[i] == '\n') {
      // i is the LF and i - 1 the CR, so this is the line's length without its ending. The check
      // above has already made sure that the CR is there.
      longest = std::max(longest, i - 1 - start);
      start = i + 1;
    }
  }
  // Bytes after the last CR LF are measured as a line too.
  EXPECT_LE(std::max(longest, file.size() - start), 998u);
}

std::string Utf8(const std::string& cp1251) { return charset::Cp1251ToUtf8(cp1251); }

// The same seed gives the same bytes on every run, so a failure can be repeated. Unsigned
// arithmetic wraps by definition, and the top eight bits are used because the low bits of such a
// generator repeat quickly.
std::string RandomBytes(std::size_t n, unsigned seed) {
  std::string data(n, '\0');
  for (char& c : data) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
  return data;
}

class PythonReadBack : public ::testing::Test {
 protected:
  // Skipping here keeps the test body from running, so no test reaches ReadBack without a parser.
  void SetUp() override {
#ifdef _WIN32
    TAVREL_SKIP_PLATFORM() << "the independent parser runs on Linux only";
#else
    if (!PythonAvailable()) TAVREL_SKIP() << kPython << " is missing";
#endif
  }

  // Composes through the engine as Send does and reads the result back.
  Decoded ComposeAndRead(const std::string& subject, const std::vector<std::string>& attachments,
                         const std::string& text, int code, int transfer) {
    Decoded decoded;
    const std::string path = folder.File("msg.tmp");
    MimeEngine engine;
    // The checks are EXPECT, not ASSERT, because a function that returns a value cannot use
    // ASSERT. After a failure the rest still runs on whatever was decoded.
    EXPECT_TRUE(engine.ComposeMessage(path, kTo, kFrom, subject, attachments, text, code, transfer));
    ExpectWireLines(test::ReadAll(path));
    EXPECT_TRUE(ReadBack(path, decoded)) << "checker failed on " << test::ReadAll(path).substr(0, 2000);
    EXPECT_EQ(decoded.defects, 0);
    // Indexing a header that is absent creates an entry with count 0, so a missing header fails
    // just as a repeated one does. An empty subject must still appear once.
    EXPECT_EQ(decoded.headers["From"], std::make_pair(1, Utf8(kFrom)));
    EXPECT_EQ(decoded.headers["To"], std::make_pair(1, Utf8(kTo)));
    EXPECT_EQ(decoded.headers["Subject"], std::make_pair(1, Utf8(subject)));
    return decoded;
  }

  std::string Attach(const std::string& name, const std::string& data) {
    const std::string path = folder.File(name);
    EXPECT_TRUE(test::WriteAll(path, data));
    return path;
  }

  void ExpectAttachment(const DecodedPart& part, const std::string& path, const std::string& data) {
    EXPECT_EQ(part.type, MimeTypeForFile(path));
    EXPECT_EQ(part.encoding, "base64");
    // Path() ends with a separator, so cutting its length off leaves the bare file name.
    EXPECT_EQ(part.name, Utf8(path.substr(folder.Path().size())));
    EXPECT_EQ(part.body, data) << part.name;
  }

  const std::string kFrom = Cp("Иван Петров <ivan@example.org>");
  const std::string kTo = Cp("Пётр Сидоров-Ёлкин <petr@example.org>");
  ScratchFolder folder;
};

struct Transfer {
  int charset, transfer;
};

// Eight charsets with two transfers each, less one, make 15 pairs. UCS-2 is left out of 8bit
// because the 8bit form stops at the first zero byte, and Latin letters in UCS-2 contain one.
std::vector<Transfer> EveryCombination() {
  std::vector<Transfer> all;
  for (int code = 0; code <= 7; ++code) {
    all.push_back({code, 0});
    if (code != 7) all.push_back({code, 1});  // UCS-2 text cannot go 8bit
  }
  return all;
}

std::string Trace(const Transfer& t) {
  return "charset " + std::to_string(t.charset) + ", transfer " + std::to_string(t.transfer);
}

// Mixes what an encoder could damage: a bare LF, lines of one and two periods, something that
// looks like an encoded word, an equals sign, a tab, an empty line and no final line end.
const std::string kText = Cp(
    "Здравствуйте, Пётр!\r\nLatin and Кириллица on one line.\n.\r\n..\r\n"
    "Ёлка, ёж: \"=?not-a-word?=\" + 50% = tab\there\r\n\r\nКонец");
// The text as it must arrive: every line end a CR LF.
const std::string kTextArrives = Cp(
    "Здравствуйте, Пётр!\r\nLatin and Кириллица on one line.\r\n.\r\n..\r\n"
    "Ёлка, ёж: \"=?not-a-word?=\" + 50% = tab\there\r\n\r\nКонец");

TEST_F(PythonReadBack, TextOnly) {
  for (const Transfer& t : EveryCombination()) {
    SCOPED_TRACE(Trace(t));
    const Decoded d = ComposeAndRead(Cp("Тема: проверка связи, Ёё"), {}, kText, t.charset, t.transfer);
    EXPECT_EQ(d.type, "text/plain");
    ASSERT_EQ(d.parts.size(), 1u);
    EXPECT_EQ(d.parts[0].charset, charset::CharsetName(t.charset));
    EXPECT_EQ(d.parts[0].encoding, t.transfer == 0 ? "quoted-printable" : "8bit");
    EXPECT_EQ(d.parts[0].body, Utf8(kTextArrives));
  }
}

TEST_F(PythonReadBack, LongLinesAndEmptySubject) {
  std::string line;
  // The phrase is 15 characters, so 100 copies make 1,500; the 500 added below bring the line to
  // 2,000, past the 998 bytes allowed in 8bit. Transfer 1 must therefore also arrive as
  // quoted-printable.
  for (int i = 0; i < 100; ++i) line += Cp("Длинная строка ");  // 1,500 characters
  line += std::string(500, 'x');
  const std::string text = line + "\r\n.\r\n" + line;
  for (const Transfer& t : EveryCombination()) {
    SCOPED_TRACE(Trace(t));
    const Decoded d = ComposeAndRead("", {}, text, t.charset, t.transfer);
    ASSERT_EQ(d.parts.size(), 1u);
    EXPECT_EQ(d.parts[0].encoding, "quoted-printable") << "2,000-character lines never go 8bit";
    EXPECT_EQ(d.parts[0].body, Utf8(text));
  }
}

TEST_F(PythonReadBack, TextAndSmallAttachments) {
  const std::vector<std::pair<std::string, std::size_t>> files = {
      {Cp("пусто.txt"), 0}, {Cp("один байт.doc"), 1}, {Cp("Отчёт за март.pdf"), 56},
      {"57.gif", 57}, {Cp("данные.zip"), 58},
  };
  std::vector<std::string> paths, data;
  for (const auto& [name, size] : files) {
    // The size doubles as the seed, giving each file its own content, and the files are written
    // once and reused for each combination.
    data.push_back(RandomBytes(size, static_cast<unsigned>(size)));
    paths.push_back(Attach(name, data.back()));
  }
  for (const Transfer& t : EveryCombination()) {
    SCOPED_TRACE(Trace(t));
    const Decoded d = ComposeAndRead(Cp("С вложениями"), paths, kText, t.charset, t.transfer);
    EXPECT_EQ(d.type, "multipart/mixed");
    EXPECT_TRUE(d.boundary.starts_with("---NEXT-PART---"));
    // The text comes first and the attachments follow in the order given, which the index i + 1
    // below relies on.
    ASSERT_EQ(d.parts.size(), 1 + paths.size());
    EXPECT_EQ(d.parts[0].type, "text/plain");
    EXPECT_EQ(d.parts[0].charset, charset::CharsetName(t.charset));
    EXPECT_EQ(d.parts[0].encoding, t.transfer == 0 ? "quoted-printable" : "8bit");
    EXPECT_EQ(d.parts[0].body, Utf8(kTextArrives));
    for (std::size_t i = 0; i < paths.size(); ++i) ExpectAttachment(d.parts[i + 1], paths[i], data[i]);
  }
}

TEST_F(PythonReadBack, AttachmentsOnlyWithAMegabyte) {
  const std::string big = RandomBytes(1 << 20, 7);
  const std::string small = RandomBytes(100, 8);
  const std::vector<std::string> paths = {Attach(Cp("архив.tar.gz"), big), Attach("plain", small)};
  for (int code : {0, 1, 6, 7}) {
    SCOPED_TRACE(code);
    const Decoded d = ComposeAndRead(Cp("Только файлы"), paths, "", code, 0);
    // Empty text gives no text part at all, so two files make two parts and the first attachment
    // stands at index 0.
    ASSERT_EQ(d.parts.size(), 2u);
    ExpectAttachment(d.parts[0], paths[0], big);
    ExpectAttachment(d.parts[1], paths[1], small);
  }
}

}  // namespace
}  // namespace tavrel::mime
