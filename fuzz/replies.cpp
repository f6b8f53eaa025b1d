// The reply judges, STAT parsing and reply assembly over any server text.
// The judges are checked against their rules restated plainly; MessageCount
// and the SMTP greeting are run over a fake socket that delivers the input
// in pieces, and must give what the whole first reply would give.
// Input: one byte choosing the cutting, then the server's text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "transport/reply_text.h"
#include "transport/stat_reply.h"
#include "fake_server.h"

using namespace tavrel;
using tavrel::fuzz::FakeServer;

namespace {

bool HasErr(std::string_view text) {
  for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
    if (text[i] == '-' && (text[i + 1] | 0x20) == 'e' && (text[i + 2] | 0x20) == 'r' &&
        (text[i + 3] | 0x20) == 'r')
      return true;
  }
  return false;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

// RFC 5321's reply grammar read line by line: the code of a well-formed
// reply, 0 for garbage.
std::int32_t PlainSmtpCode(std::string_view reply) {
  if (reply.size() >= 2 && reply.substr(reply.size() - 2) == "\r\n") reply.remove_suffix(2);
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = reply.find("\r\n", start);
    lines.push_back(reply.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  std::int32_t code = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.size() < 3 || line[0] < '2' || line[0] > '5' || !Digit(line[1]) || !Digit(line[2]))
      return 0;
    const std::int32_t here = std::stoi(std::string(line.substr(0, 3)));
    if (i > 0 && here != code) return 0;
    code = here;
    const bool last = i + 1 == lines.size();
    const char mark = line.size() > 3 ? line[3] : '\0';
    if (last ? (line.size() > 3 && mark != ' ') : mark != '-') return 0;
  }
  return code;
}

bool PlainPop3Positive(std::string_view reply) {
  if (HasErr(reply) || reply.size() < 3 || reply[0] != '+' || (reply[1] | 0x20) != 'o' ||
      (reply[2] | 0x20) != 'k')
    return false;
  return reply.size() == 3 || reply[3] == ' ' || reply[3] == '\r';
}

// The first whole reply as a reader restating the rules would cut it; empty
// when the text ends first. NUL ends what is judged.
std::string FirstReply(std::string_view text, bool smtp) {
  std::size_t lineStart = 0;
  for (std::size_t i = 1; i < text.size() && i < 65536; ++i) {
    if (text[i] != '\n' || text[i - 1] != '\r') continue;
    const std::size_t length = i + 1 - lineStart;
    if (!smtp || length < 4 || text[lineStart + 3] != '-') {
      std::string reply(text.substr(0, i + 1));
      const std::size_t zero = reply.find('\0');
      if (zero != std::string::npos) reply.resize(zero);
      return reply;
    }
    lineStart = i + 1;
  }
  return {};
}

void CheckJudges(const std::string& reply) {
  FakeServer connection;
  connection.replyLine = "before";
  const bool smtp = connection.CheckSmtpReply(reply);
  if (reply.empty()) {
    FUZZ_CHECK(!smtp);
    FUZZ_CHECK(connection.replyLine == "before");
  } else {
    const std::int32_t code = PlainSmtpCode(reply);
    FUZZ_CHECK(smtp == (code >= 200 && code < 400));
    FUZZ_CHECK(connection.replyLine.size() <= reply.size());
    FUZZ_CHECK(connection.replyCode == code);
  }
  const bool pop3 = connection.CheckPop3Reply(reply);
  FUZZ_CHECK(pop3 == (!reply.empty() && PlainPop3Positive(reply)));
}

void CheckMessageCount(std::string_view text, std::uint32_t seed) {
  FakeServer connection;
  FUZZ_CHECK(connection.LogInToPop3());
  connection.SayInPieces(text, seed, 7);
  const int count = connection.MessageCount();

  const std::string reply = FirstReply(text, false);
  std::int32_t expected = -1;
  std::int32_t parsed = 0;
  if (!reply.empty() && PlainPop3Positive(reply) &&
      transport::detail::ParseStatCount(reply, parsed)) {
    expected = parsed;
  }
  FUZZ_CHECK(count == expected);
}

void CheckGreeting(std::string_view text, std::uint32_t seed) {
  FakeServer connection;
  connection.SayInPieces(text, seed, 7);
  const std::string greeting = FirstReply(text, true);
  const int connected = connection.ConnectServer("127.0.0.1", "", "", 0);
  const std::int32_t code = PlainSmtpCode(greeting);
  if (greeting.empty() || code < 200 || code > 299) FUZZ_CHECK(connected == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint32_t seed = data[0];
  const std::string_view text = fuzz::AsText(data + 1, size - 1);
  CheckJudges(std::string(text));
  CheckMessageCount(text, seed);
  CheckGreeting(text, seed);
  return 0;
}
