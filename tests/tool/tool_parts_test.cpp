// The tool's option values, password sources and saved-file forms.
#include <gtest/gtest.h>

#include "tavrel-host/options.h"
#include "tavrel-host/receive_files.h"
#include "tavrel-host/transcript.h"

namespace tavrel::tools {
namespace {

// A charset is accepted as a number from 0 to 7 or as a name in either letter case, so "7" and
// "ucs-2" both give 7. The whole text has to match: "1x" is refused rather than read as 1, and an
// empty value does not fall back to 0.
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
    // No row expects -5, so a parser that reports success without setting the code fails the check
    // below. For refused text the code is left unchecked.
    LONG code = -5;
    EXPECT_EQ(ParseCharset(row.text, code), row.ok) << row.text;
    if (row.ok) {
      EXPECT_EQ(code, row.code) << row.text;
    }
  }
  // Only two codes exist here, and base64 is refused even though it is a real transfer encoding.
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

TEST(ToolOptions, NetrcEntries) {
  // The wanted host appears twice, first with another login, so a search that stops at the first
  // host match finds the wrong entry. The port pair sits between login and password and has to be
  // stepped over.
  const char* netrc =
      "machine other.example login tester password wrong\n"
      "machine Mail.Example.org\n"
      "  login someone password not-ours\n"
      "machine mail.example.org login tester\n"
      "  port 110 password s3cret\n"
      "default login anyone password fallback\n";
  // Host names match in either case. The default entry serves any host, but its login must still
  // agree: "elsewhere" succeeds for "anyone" and fails for "tester".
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
    // Fresh for each row, so the empty password expected from a failed lookup cannot be a leftover
    // from the row before.
    std::string password;
    EXPECT_EQ(NetrcPassword(netrc, row.host, row.user, password), row.found)
        << row.host << " " << row.user;
    EXPECT_EQ(password, row.password) << row.host << " " << row.user;
  }
  std::string password;
  // Files that break off early: nothing at all, a machine without a name, and a password keyword
  // without its value. The last must count as not found, not as an empty password.
  EXPECT_FALSE(NetrcPassword("", "h", "u", password));
  EXPECT_FALSE(NetrcPassword("machine", "h", "u", password));
  EXPECT_FALSE(NetrcPassword("machine h login u password", "h", "u", password));
}

// What the saved HTML says of its charset is what its bytes are.
TEST(ToolSavedFiles, HtmlDeclaresUtf8) {
  // A charset already declared is replaced in place, keeping the quotes and letter case around it,
  // even when there is no head tag. Otherwise a new META goes right after the opening head tag, or
  // at the very front if there is no head. A META without a charset, such as name=author, does not
  // count as a declaration.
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
  // An existing CR LF is not doubled, a lone LF gains its CR, and a lone CR stays as it is.
  EXPECT_EQ(WithSystemLineEnds("a\r\nb\nc\r"), "a\r\nb\r\nc\r");
#else
  // Only a CR directly before an LF is dropped; the final lone CR survives.
  EXPECT_EQ(WithSystemLineEnds("a\r\nb\nc\r"), "a\nb\nc\r");
#endif
  EXPECT_EQ(WithSystemLineEnds(""), "");
}

TEST(ToolSavedFiles, FolderNumbersFollowTheExistingOnes) {
  EXPECT_EQ(NextFolderNumber({}), 1);
  // The result is one above the highest number, not the first gap: 10 gives 11 although 3 is free.
  // Names that are not all digits, like "3a", are passed over.
  EXPECT_EQ(NextFolderNumber({"1", "2", "10", "notes", "3a", ".probe"}), 11);
  EXPECT_EQ(NextFolderNumber({"0007"}), 8);
  EXPECT_EQ(NextFolderNumber({"12345678901234"}), 1);  // not a folder of ours
}

// A session's lines as -v shows them: secrets masked, contents counted.
TEST(ToolTranscript, MasksSecretsAndSumsUpContents) {
  // The rows form one conversation, and their order matters. After RETR a "+OK" opens a message
  // whose lines show as nothing until the lone dot gives the count; "-ERR" opens none, so the
  // following QUIT is shown. DATA works the same way with 354 and 554. After AUTH LOGIN the
  // client's bare answers are masked, and inside DATA a line starting with PASS is content,
  // counted rather than masked.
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
  // One filter serves the whole session because what a line means depends on those before it. A
  // mistake in one row can therefore make later rows fail too.
  TranscriptFilter filter;
  for (const auto& step : session)
    EXPECT_EQ(step.client ? filter.Client(step.line) : filter.Server(step.line), step.shown)
        << step.line;
}

}  // namespace
}  // namespace tavrel::tools
