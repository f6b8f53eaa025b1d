// The tool's option values, password sources and saved-file forms.
#include <gtest/gtest.h>
#include "skip.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "tavrel-host/input_text.h"
#include "tavrel-host/options.h"
#include "tavrel-host/receive_files.h"
#include "tavrel-host/system.h"
#include "tavrel-host/transcript.h"

#ifndef _WIN32
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavrel::tools {
namespace {

// Names are matched without regard to case ("KOI8-R", "Utf-8"), and the whole text has to match:
// "1x" and "utf8 " with its trailing space are refused, not cut down to a usable part. Numbers are
// accepted only from 0 to 7, so "8" and "-1" fail.
TEST(ToolOptions, CharsetsByNumberOrName) {
  const struct {
    const char* text;
    bool ok;
    LONG code;
  } rows[] = {
      {"0", true, 0},          {"7", true, 7},        {"windows-1251", true, 0},
      {"KOI8-R", true, 1},     {"iso-8859-5", true, 2}, {"cp866", true, 3},
      {"IBM866", true, 3},     {"macintosh", true, 4}, {"utf-7", true, 5},
      {"Utf-8", true, 6},      {"ucs-2", true, 7},    {"8", false, 0},
      {"-1", false, 0},        {"koi8-u", false, 0},  {"", false, 0},
      {"1x", false, 0},        {"utf8 ", false, 0},
  };
  for (const auto& row : rows) {
    // No row expects -5, so a parser that returns true without storing a code fails the comparison
    // below. After a refusal the code isn't looked at, and the zeros in those rows are only
    // fillers.
    LONG code = -5;
    EXPECT_EQ(ParseCharset(row.text, code), row.ok) << row.text;
    if (row.ok) {
      EXPECT_EQ(code, row.code) << row.text;
    }
  }
  // Encodings have just two codes here, each reachable by number or by name. "QP" and
  // "quoted-printable" both give 0, while "base64" is refused although it names a real transfer
  // encoding.
  const struct {
    const char* text;
    bool ok;
    LONG code;
  } encodings[] = {{"0", true, 0}, {"QP", true, 0}, {"quoted-printable", true, 0},
                   {"1", true, 1}, {"8BIT", true, 1}, {"2", false, 0}, {"base64", false, 0}};
  for (const auto& row : encodings) {
    LONG code = -5;
    EXPECT_EQ(ParseEncoding(row.text, code), row.ok) << row.text;
    if (row.ok) {
      EXPECT_EQ(code, row.code) << row.text;
    }
  }
}

TEST(ToolOptions, ServerStringsNameHostAndPort) {
  const struct {
    const char* server;
    bool pop3;
    const char* host;
    unsigned port;
  } rows[] = {
      {"mail.example.org", false, "mail.example.org", 25},
      {"mail.example.org", true, "mail.example.org", 110},
      {"127.0.0.5:2525", false, "127.0.0.5", 2525},
      {"smtps://mail.example.org", false, "mail.example.org", 465},
      {"smtp+starttls://mail.example.org?auth=login", false, "mail.example.org", 587},
      {"pop3s://pop.example.org:1995?ca=/etc/ca.pem", true, "pop.example.org", 1995},
      {"pop3+stls://pop.example.org", true, "pop.example.org", 110},
      {"[::1]:2525", false, "::1", 2525},
      {"::1", false, "::1", 25},
      {"host:99999", false, "host", 25},  // not a port: the default stays
  };
  for (const auto& row : rows) {
    const ServerParts parts = SplitServer(row.server, row.pop3);
    EXPECT_EQ(parts.host, row.host) << row.server;
    EXPECT_EQ(parts.port, row.port) << row.server;
  }
}

// An entry counts only when host and login both match, so the search has to go on past the first
// entry for a host: "tester" at mail.example.org is found behind the entry of "someone". Line
// breaks are plain white space between words, and "port 110" is passed over on the way to the
// password. The default entry serves unlisted hosts, but its login must match as well, which is
// why "elsewhere" with "tester" finds nothing.
TEST(ToolOptions, NetrcEntries) {
  const char* netrc =
      "machine other.example login tester password wrong\n"
      "machine Mail.Example.org\n"
      "  login someone password not-ours\n"
      "machine mail.example.org login tester\n"
      "  port 110 password s3cret\n"
      "default login anyone password fallback\n";
  const struct {
    const char* host;
    const char* user;
    bool found;
    const char* password;
  } rows[] = {
      {"mail.example.org", "tester", true, "s3cret"},
      {"MAIL.EXAMPLE.ORG", "tester", true, "s3cret"},
      {"other.example", "tester", true, "wrong"},
      {"mail.example.org", "someone", true, "not-ours"},
      {"elsewhere", "anyone", true, "fallback"},
      {"elsewhere", "tester", false, ""},
  };
  for (const auto& row : rows) {
    std::string password;
    EXPECT_EQ(NetrcPassword(netrc, row.host, row.user, password), row.found)
        << row.host << " " << row.user;
    // Checked for the row that finds nothing too: the password must then still be empty.
    EXPECT_EQ(password, row.password) << row.host << " " << row.user;
  }
  std::string password;
  // Text that ends early is no entry: nothing at all, a "machine" without its name, and a
  // "password" without its value. The last must come back as not found, not as found with an empty
  // password.
  EXPECT_FALSE(NetrcPassword("", "h", "u", password));
  EXPECT_FALSE(NetrcPassword("machine", "h", "u", password));
  EXPECT_FALSE(NetrcPassword("machine h login u password", "h", "u", password));
}

// What the saved HTML says of its charset is what its bytes are.
TEST(ToolSavedFiles, HtmlDeclaresUtf8) {
  // Three cases. A charset already declared in the head is replaced in place, with its quotes,
  // letter case and closing slash kept. A head without one gets a new META directly after its
  // opening tag, ahead of the title. Text without a head gets the META at its very start. A META
  // that only names an author is no declaration, so it stays and the new one goes before it.
  const struct {
    const char* html;
    const char* saved;
  } rows[] = {
      {"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
       "</head><body>Привет</body></html>",
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
       "</head><body>Привет</body></html>"},
      {"<HEAD><META CHARSET='KOI8-R'/></HEAD>x", "<HEAD><META CHARSET='utf-8'/></HEAD>x"},
      {"<meta charset=windows-1251>", "<meta charset=utf-8>"},
      {"<head><title>t</title></head><p>x", "<head><meta charset=\"utf-8\"><title>t</title></head><p>x"},
      {"<p>no head</p>", "<meta charset=\"utf-8\"><p>no head</p>"},
      // A META in the body declares nothing; the head gets the declaration.
      {"<head></head><body><meta charset=koi8-r></body>",
       "<head><meta charset=\"utf-8\"></head><body><meta charset=koi8-r></body>"},
      {"<head><meta name=author content=x></head>", "<head><meta charset=\"utf-8\"><meta name=author content=x></head>"},
  };
  for (const auto& row : rows) EXPECT_EQ(HtmlDeclaredUtf8(row.html), row.saved) << row.html;
}

TEST(ToolSavedFiles, LineEndsOfTheSystem) {
#ifdef _WIN32
  // The existing CR LF must not become CR CR LF, the lone LF gains a CR, and the lone CR at the
  // end is left alone.
  EXPECT_EQ(WithSystemLineEnds("a\r\nb\nc\r"), "a\r\nb\r\nc\r");
#else
  // Only a CR directly before an LF is dropped; the lone CR at the end stays.
  EXPECT_EQ(WithSystemLineEnds("a\r\nb\nc\r"), "a\nb\nc\r");
#endif
  EXPECT_EQ(WithSystemLineEnds(""), "");
}

// The result is one more than the largest number, so gaps aren't filled: 1, 2 and 10 give 11, not
// 3. Only names made wholly of digits count, which leaves out "3a", and leading zeros don't
// matter: "0007" gives 8.
TEST(ToolSavedFiles, FolderNumbersFollowTheExistingOnes) {
  EXPECT_EQ(NextFolderNumber({}), 1);
  EXPECT_EQ(NextFolderNumber({"1", "2", "10", "notes", "3a", ".probe"}), 11);
  EXPECT_EQ(NextFolderNumber({"0007"}), 8);
  EXPECT_EQ(NextFolderNumber({"12345678901234"}), 1);  // not a folder of ours
}

// A session's lines as -v shows them: secrets masked, contents counted.
TEST(ToolTranscript, MasksSecretsAndSumsUpContents) {
  // The rows are one conversation, and their order is part of the test, because what a line means
  // depends on those before it. An empty "shown" is a content line held back until the closing "."
  // reports the count. The +OK after RETR opens a message of three lines, the empty one included;
  // the -ERR after "RETR 9" opens none, so QUIT is shown. In the same way 354 starts the content
  // after DATA and 554 doesn't. Inside the content "PASS not a command here" is counted like any
  // other line, and a client line that answers a 334 is masked whole.
  const struct {
    bool client;
    const char* line;
    const char* shown;
  } session[] = {
      {false, "+OK ready", "+OK ready"},
      {true, "USER tester", "USER tester"},
      {false, "+OK", "+OK"},
      {true, "PASS s3cret", "PASS ********"},
      {true, "pass s3cret", "pass ********"},
      {false, "+OK Logged in.", "+OK Logged in."},
      {true, "RETR 1", "RETR 1"},
      {false, "+OK 120 octets", "+OK 120 octets"},
      {false, "Subject: secret plans", ""},
      {false, "", ""},
      {false, "..stuffed", ""},
      {false, ".", "[message: 3 lines]\n."},
      {true, "RETR 9", "RETR 9"},
      {false, "-ERR no such message", "-ERR no such message"},
      {true, "QUIT", "QUIT"},
      // SMTP
      {true, "AUTH PLAIN AHRlc3RlcgBzM2NyZXQ=", "AUTH PLAIN ********"},
      {true, "AUTH LOGIN", "AUTH LOGIN"},
      {false, "334 VXNlcm5hbWU6", "334 VXNlcm5hbWU6"},
      {true, "dGVzdGVy", "********"},
      {false, "334 UGFzc3dvcmQ6", "334 UGFzc3dvcmQ6"},
      {true, "czNjcmV0", "********"},
      {false, "235 ok", "235 ok"},
      {true, "DATA", "DATA"},
      {false, "354 go ahead", "354 go ahead"},
      {true, "Subject: x", ""},
      {true, "PASS not a command here", ""},
      {true, ".", "[message data: 2 lines]\n."},
      {true, "DATA", "DATA"},
      {false, "554 no", "554 no"},
      {true, "QUIT", "QUIT"},
  };
  // One filter for all rows, since it carries the state of the dialogue from line to line.
  TranscriptFilter filter;
  for (const auto& step : session)
    EXPECT_EQ(step.client ? filter.Client(step.line) : filter.Server(step.line), step.shown)
        << step.line;
}

// What an editor saves, read as the host developer wrote it.
TEST(ToolInputText, UnicodeWithOrWithoutMarkElseWindows1251) {
  const struct {
    // A std::string, not a const char*, because the UTF-16 rows contain zero bytes; they are built
    // with an explicit length, or they would end at the first zero.
    std::string bytes;
    InputEncoding read;
    const char* text;
  } rows[] = {
      {"plain", InputEncoding::kUtf8, "plain"},
      {"", InputEncoding::kUtf8, ""},
      {"Отчёт\n", InputEncoding::kUtf8, "Отчёт\n"},
      {"\xEF\xBB\xBFОтчёт", InputEncoding::kUtf8WithMark, "Отчёт"},
      {"\xEF\xBB\xBF", InputEncoding::kUtf8WithMark, ""},
      {"\xCE\xF2\xF7\xB8\xF2 \xB9 5", InputEncoding::kCp1251, "Отчёт № 5"},  // Notepad's ANSI
      {"\xC0", InputEncoding::kCp1251, "А"},  // one byte short of UTF-8
      {"\xD0\x9E\xD1", InputEncoding::kCp1251, "РћС"},  // UTF-8 cut in a character
      {"\xC0\x80", InputEncoding::kCp1251, "АЂ"},  // an overlong NUL is no UTF-8
      {"\xED\xA0\x80", InputEncoding::kCp1251, "н\xC2\xA0Ђ"},  // nor a surrogate
      {std::string("\xFF\xFE\x1E\x04\x42\x04\x0A\x00", 8), InputEncoding::kUtf16, "От\n"},
      {std::string("\xFE\xFF\x04\x1E\x04\x42", 6), InputEncoding::kUtf16, "От"},
      {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), InputEncoding::kUtf16, "\xF0\x9F\x98\x80"},
  };
  for (const auto& row : rows) {
    InputEncoding read = InputEncoding::kUtf8;
    EXPECT_EQ(InputTextToUtf8(row.bytes, &read), row.text) << row.bytes;
    EXPECT_EQ(read, row.read) << row.bytes;
  }
}

TEST(ToolInputText, FindsWhatWindows1251CannotHold) {
  const struct {
    const char* text;
    bool found;
    std::size_t line;
    char32_t character;
  } rows[] = {
      {"Отчёт № 5 — «итог» €", false, 0, 0},
      {"", false, 0, 0},
      {"tab\tand\r\nlines", false, 0, 0},
      {"one\ntwo 中", true, 2, 0x4E2D},
      {"\xF0\x9F\x98\x80", true, 1, 0x1F600},
      {"ok\n\nbad \xFF", true, 3, 0xFFFD},  // an invalid byte would become "?" too
      {"ß", true, 1, 0xDF},
  };
  for (const auto& row : rows) {
    Unrepresentable found;
    EXPECT_EQ(FindUnrepresentable(row.text, found), row.found) << row.text;
    // Where nothing is found, the line and character in the row are fillers and aren't compared.
    if (!row.found) continue;
    EXPECT_EQ(found.line, row.line) << row.text;
    EXPECT_EQ(found.character, row.character) << row.text;
  }
  Unrepresentable found{2, 0x4E2D};
  EXPECT_EQ(DescribeUnrepresentable(found),
            "line 2: \"中\" (U+4E2D) is not in windows-1251, the component's code page");
  // U+FFFD selects the other message, which speaks of a byte because there is no character to
  // print.
  found = {3, 0xFFFD};
  EXPECT_EQ(DescribeUnrepresentable(found),
            "line 3: a byte that is not UTF-8 (the text's encoding is mixed)");
}

// What -v passes to the terminal: text, never a control sequence.
TEST(ToolTranscript, TerminalGetsNoControls) {
  // Only the control bytes go; the printable rest of an escape sequence stays as harmless text, as
  // in "]0;ownedtitle". A C1 control is dropped both as a raw byte and in its two-byte UTF-8 form,
  // and so are bytes that aren't valid UTF-8, while the tab is kept. Some literals are split in
  // two because a hex escape takes in every hex digit that follows: "\x9B31m" would be read as one
  // oversized escape.
  const struct {
    std::string line;
    const char* shown;
  } rows[] = {
      {"+OK Привет", "+OK Привет"},
      {"a\tb", "a\tb"},
      {"\x1B]0;owned\x07title", "]0;ownedtitle"},
      {"raw \x9B""31m CSI", "raw 31m CSI"},
      {"C1 \xC2\x9B""2J as UTF-8", "C1 2J as UTF-8"},
      {"del\x7F bs\x08 nul", "del bs nul"},
      {std::string("nul\0x", 5), "nulx"},
      {"\xC1\x81 overlong", " overlong"},
      {"cut \xD0", "cut "},
      {"\xCF\xF0\xE8\xE2\xE5\xF2 in windows-1251", " in windows-1251"},
      {"emoji \xF0\x9F\x98\x80", "emoji \xF0\x9F\x98\x80"},
  };
  for (const auto& row : rows) EXPECT_EQ(TerminalSafe(row.line), row.shown) << row.line;
}

// A server that echoes what it was sent shows no secret either.
TEST(ToolTranscript, MasksTheSecretsAServerEchoes) {
  TranscriptFilter filter;
  // Given in advance, this secret is masked even though no client line here contains it in plain
  // form. The others are learned from the client's lines: the argument of PASS, the response after
  // AUTH PLAIN and the answer to a 334. A row in which the server echoes a secret therefore has to
  // follow the row that sends it. Each occurrence in a line is masked, as the two in "other-one?
  // other-one!" show.
  filter.AddSecret("Pa55word");
  const struct {
    bool client;
    const char* line;
    const char* shown;
  } session[] = {
      {false, "-ERR [AUTH] bad password Pa55word for tester", "-ERR [AUTH] bad password ******** for tester"},
      {true, "PASS other-one", "PASS ********"},
      {false, "-ERR other-one? other-one!", "-ERR ********? ********!"},
      {true, "AUTH PLAIN AHRlc3RlcgBQYTU1d29yZA==", "AUTH PLAIN ********"},
      {false, "535 5.7.8 AHRlc3RlcgBQYTU1d29yZA== rejected", "535 5.7.8 ******** rejected"},
      {false, "334 UGFzc3dvcmQ6", "334 UGFzc3dvcmQ6"},
      {true, "c2VjcmV0LWFuc3dlcg==", "********"},
      {false, "535 got c2VjcmV0LWFuc3dlcg==", "535 got ********"},
      {false, "+OK nothing secret", "+OK nothing secret"},
  };
  for (const auto& step : session)
    EXPECT_EQ(step.client ? filter.Client(step.line) : filter.Server(step.line), step.shown)
        << step.line;
}

// A password file is read only once it proved a private regular file of
// sane size: a device, a FIFO, a folder or a huge file is never read.
TEST(ToolPasswordFiles, OnlyAPrivateRegularFileIsRead) {
#ifdef _WIN32
  TAVREL_SKIP_PLATFORM() << "file modes, FIFOs and devices are Linux's";
#else
  // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X's.
  char folder[] = "/tmp/tavrel-password-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string root = folder;
  // Returns the path so that the table below can create its files while it is being initialized.
  auto write = [&](const std::string& name, const std::string& bytes, mode_t mode) {
    const std::string path = root + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the file before its mode is set. The chmod then gives the exact mode, whatever the umask.
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
    return path;
  };
  // Its mode is private, so only its type can be the reason for refusal. A plain blocking open for
  // reading would wait here for a writer that never comes, and the test would hang.
  const std::string fifo = root + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    // The file "huge" has 65537 bytes, one more than the limit of 64 * 1024 passed below. Any read
    // permission for group or others makes a file not private: 0640 is refused just like 0644.
    std::string path;
    sys::SecretFile result;
    const char* text;
  } rows[] = {
      {write("good", "s3cret\n", 0600), sys::SecretFile::kRead, "s3cret\n"},
      {write("empty", "", 0600), sys::SecretFile::kRead, ""},
      {write("open", "s3cret\n", 0644), sys::SecretFile::kNotPrivate, ""},
      {write("group", "s3cret\n", 0640), sys::SecretFile::kNotPrivate, ""},
      {write("huge", std::string(64 * 1024 + 1, 'x'), 0600), sys::SecretFile::kCannotRead, ""},
      {"/dev/zero", sys::SecretFile::kCannotRead, ""},
      {fifo, sys::SecretFile::kCannotRead, ""},
      {root, sys::SecretFile::kCannotRead, ""},
      {root + "/missing", sys::SecretFile::kMissing, ""},
  };
  for (const auto& row : rows) {
    std::string bytes, error;
    EXPECT_EQ(sys::ReadSecretFile(row.path, 64 * 1024, bytes, error), row.result) << row.path;
    // A refused file must hand over nothing, not even a part of what it holds.
    EXPECT_EQ(bytes, row.text) << row.path;
    if (row.result != sys::SecretFile::kRead) {
      EXPECT_FALSE(error.empty()) << row.path;
    }
  }
  // The folder has to be emptied first, since rmdir removes only an empty one.
  for (const char* name : {"good", "empty", "open", "group", "huge", "fifo"})
    std::remove((root + "/" + name).c_str());
  ::rmdir(folder);
#endif
}

// The first line of the file, for each way the file may be refused the
// exit code the README names.
TEST(ToolPasswordFiles, PasswordFileGivesItsFirstLine) {
#ifdef _WIN32
  TAVREL_SKIP_PLATFORM() << "file modes are Linux's";
#else
  char folder[] = "/tmp/tavrel-password-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/password";
  // The line end is cut off whether it is LF or CR LF, and a leading UTF-8 mark isn't part of the
  // password. Mode 0400 is private enough, while read permission for others alone (0604) gives 77.
  const struct {
    std::string bytes;
    mode_t mode;
    int code;
    const char* password;
  } rows[] = {
      {"s3cret\nsecond line\n", 0600, 0, "s3cret"},
      {"s3cret\r\n", 0600, 0, "s3cret"},
      {"\xEF\xBB\xBFs3cret", 0400, 0, "s3cret"},
      {"s3cret\n", 0604, 77, ""},
  };
  for (const auto& row : rows) {
    // The file is made anew for each row: the 0400 left by the third row would keep an ordinary
    // user from opening it for writing in the fourth.
    std::remove(path.c_str());
    std::ofstream(path, std::ios::binary) << row.bytes;
    ::chmod(path.c_str(), row.mode);
    std::string password;
    EXPECT_EQ(ObtainPassword("test", path, "h", "u", password), row.code) << row.bytes;
    EXPECT_EQ(password, row.password) << row.bytes;
  }
  std::string password;
  // A device and a missing file both end in 66; 77 is kept for a file that others may read.
  EXPECT_EQ(ObtainPassword("test", "/dev/zero", "h", "u", password), 66);
  EXPECT_EQ(ObtainPassword("test", std::string(folder) + "/none", "h", "u", password), 66);
  std::remove(path.c_str());
  ::rmdir(folder);
#endif
}

TEST(ToolPasswordFiles, NoCoreDumpHoldsThem) {
#ifdef _WIN32
  TAVREL_SKIP_PLATFORM() << "core dumps are Linux's";
#else
  // This acts on the whole process and isn't undone, so tests that run later in the same program
  // run without core dumps too.
  sys::KeepSecretsOutOfDumps();
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
  rlimit core{};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
  EXPECT_EQ(core.rlim_cur, 0u);
  // With the hard limit at zero as well, a process without privileges can't raise the soft limit
  // again.
  EXPECT_EQ(core.rlim_max, 0u);
#endif
}

// Zeroed in place, the whole allocation: a shorter value that replaced a
// longer one leaves nothing of it either.
TEST(ToolPasswordFiles, WipeZeroesTheWholeBuffer) {
  // Long enough to lie outside the buffer that common libraries keep inside the string object, so
  // a real allocation is tested.
  std::string secret(64, 'p');
  const char* data = secret.data();
  // Shrinking keeps the block: the length is now 3, but the old letters from index 4 to 63 are
  // still in memory. Wiping only size() characters would leave them there.
  secret.resize(3);
  Wipe(secret);
  EXPECT_TRUE(secret.empty());
  EXPECT_EQ(secret.data(), data);  // still the same block, now zeros
  for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(data[i], '\0') << i;
}

}  // namespace
}  // namespace tavrel::tools
