// Each line is split into words; the first word names the capability, the
// rest (for AUTH and SASL) are mechanisms.
#include "transport/capabilities.h"

namespace tavrel::transport::detail {
namespace {

// Folds ASCII a to z by arithmetic and leaves every other byte alone, so the result doesn't depend
// on the process locale.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool Same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// '=' separates words like a blank does, so "AUTH=PLAIN LOGIN" yields AUTH, PLAIN, LOGIN, the same
// as "AUTH PLAIN LOGIN".
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '='; }

// Takes the next word off text; empty at the end.
std::string_view NextWord(std::string_view& text) {
  std::size_t start = 0;
  while (start < text.size() && IsSpace(text[start])) ++start;
  std::size_t end = start;
  while (end < text.size() && !IsSpace(text[end])) ++end;
  const std::string_view word = text.substr(start, end - start);
  // The separator after the word stays in text; the next call skips it. On blank input this
  // consumes everything and the word is empty, which ends ReadLine's loop.
  text.remove_prefix(end);
  return word;
}

void ReadLine(std::string_view line, std::string_view tlsWord, std::string_view authWord,
              Capabilities& caps) {
  std::string_view first = NextWord(line);
  if (Same(first, tlsWord)) caps.startTls = true;
  if (Same(first, "SASL-IR")) caps.initialResponse = true;
  if (Same(first, "PIPELINING")) caps.pipelining = true;
  if (Same(first, "SMTPUTF8")) caps.smtpUtf8 = true;
  if (Same(first, "DSN")) caps.dsn = true;
  if (Same(first, "8BITMIME")) caps.eightBitMime = true;
  // Same compares lengths first, so "SASL-IR" doesn't pass for "SASL" and its line ends here.
  if (!Same(first, authWord)) return;
  // Bounded by the line: each turn takes one word.
  for (std::string_view word = NextWord(line); !word.empty(); word = NextWord(line)) {
    if (Same(word, "PLAIN")) caps.authPlain = true;
    if (Same(word, "LOGIN")) caps.authLogin = true;
    if (Same(word, "XOAUTH2")) caps.authXOAuth2 = true;
  }
}

template <typename Each>
void ForEachLine(std::string_view text, Each each) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    // Without a final LF, end is npos and substr takes all the rest, so an unterminated last line
    // is still delivered.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    each(line);
  }
}

}  // namespace

Capabilities ParseEhloReply(std::string_view reply) {
  Capabilities caps;
  ForEachLine(reply, [&](std::string_view line) {
    // Accepts "250-" and "250 " lines. A bare "250" has three characters and is skipped before
    // line[3] is read.
    if (line.size() < 4 || line[0] != '2' || line[1] != '5' || line[2] != '0') return;
    if (line[3] != '-' && line[3] != ' ') return;
    ReadLine(line.substr(4), "STARTTLS", "AUTH", caps);
  });
  // Set whatever the lines said, because SMTP has no keyword for it.
  caps.initialResponse = true;
  return caps;
}

Capabilities ParseCapaLines(std::string_view lines) {
  Capabilities caps;
  ForEachLine(lines, [&](std::string_view line) { ReadLine(line, "STLS", "SASL", caps); });
  return caps;
}

}  // namespace tavrel::transport::detail
