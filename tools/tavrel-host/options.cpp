// Option values and password sources of the tool.
#include "tavrel-host/options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string_view>

#include "charset/cp1251.h"
#include "tavrel-host/exit_codes.h"
#include "tavrel-host/system.h"
#include "transport/server_string.h"

namespace tavrel::tools {
namespace {

// Turns option words into the component's numeric codes, splits a server string into host and
// port, and obtains the password. The password sources have a fixed order: the named file,
// TAVREL_PASSWORD, the netrc file, then the prompt or standard input, and the first one that
// yields a password ends the search. File text holding secrets is parsed through views into one
// string, copied only by Keep into the caller's password, and overwritten by Wipe once it has been
// used.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The whole text must be consumed, so "12x" fails. A value too big for long is clamped by strtol
// to its limit, which lies outside the ranges asked for here. number is written even when the
// answer is false.
bool SmallNumber(const std::string& text, long low, long high, long& number) {
  char* end = nullptr;
  number = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && end && *end == '\0' && number >= low && number <= high;
}

}  // namespace

bool ParseCharset(const std::string& text, LONG& code) {
  static const struct {
    const char* name;
    LONG code;
  } kNames[] = {
      {"windows-1251", 0}, {"cp1251", 0}, {"koi8-r", 1},        {"iso-8859-5", 2},
      {"cp866", 3},        {"ibm866", 3}, {"macintosh", 4},     {"mac-cyrillic", 4},
      {"x-mac-cyrillic", 4}, {"utf-7", 5}, {"utf-8", 6},        {"ucs-2", 7},
      {"iso-10646-ucs-2", 7},
  };
  // A digit from 0 to 7 is the code itself, so "2" and "iso-8859-5" give the same result; "8"
  // matches no name either and leaves code untouched.
  long number = 0;
  if (SmallNumber(text, 0, 7, number)) {
    code = static_cast<LONG>(number);
    return true;
  }
  for (const auto& entry : kNames)
    if (Lower(text) == entry.name) {
      code = entry.code;
      return true;
    }
  return false;
}

bool ParseEncoding(const std::string& text, LONG& code) {
  const std::string name = Lower(text);
  if (name == "0" || name == "qp" || name == "quoted-printable") code = 0;
  else if (name == "1" || name == "8bit") code = 1;
  else return false;
  return true;
}

// The upper bound also fits the 32-bit long of Windows. On false, count may already hold the
// refused number.
bool ParseCount(const std::string& text, long& count) {
  return SmallNumber(text, 1, 1000000000L, count);
}

// Splits without judging: nothing here reports a malformed string, and an unknown scheme or
// unusable port leaves the default port standing.
ServerParts SplitServer(const std::string& server, bool pop3) {
  ServerParts parts;
  std::string rest = server.substr(0, server.find('?'));
  std::string scheme;
  const std::size_t marker = rest.find("://");
  if (marker != std::string::npos) {
    scheme = Lower(rest.substr(0, marker));
    rest.erase(0, marker + 3);
    // An IMAP folder follows the host.
    const std::size_t slash = rest.find('/', rest.find(']') == std::string::npos ? 0 : rest.find(']'));
    if (slash != std::string::npos) rest.erase(slash);
  }
  parts.port = pop3 ? 110 : 25;
  if (scheme == "smtps") parts.port = 465;
  if (scheme == "smtp+starttls") parts.port = 587;
  if (scheme == "pop3s") parts.port = 995;
  if (scheme == "imaps") parts.port = 993;
  if (scheme == "imap+starttls") parts.port = 143;
  std::string port;
  if (!rest.empty() && rest[0] == '[') {  // [IPv6]:port
    const std::size_t close = rest.find(']');
    // For "[::1]:2525" close is 4, so three characters from index 1 give "::1" and the port starts
    // at index 6. Without a closing bracket the whole remainder is the host.
    parts.host = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos && close + 1 < rest.size() && rest[close + 1] == ':')
      port = rest.substr(close + 2);
  } else {
    const std::size_t colon = rest.rfind(':');
    // Exactly one colon separates a port; two or more mean a bare IPv6 address such as "fe80::1",
    // which stays whole.
    const bool onePort = colon != std::string::npos && rest.find(':') == colon;
    parts.host = onePort ? rest.substr(0, colon) : rest;
    if (onePort) port = rest.substr(colon + 1);
  }
  long number = 0;
  if (!port.empty() && SmallNumber(port, 1, 65535, number))
    parts.port = static_cast<std::uint16_t>(number);
  return parts;
}

// Empty both when no ca= path is given and when the string is refused; CheckCaFile takes either as
// nothing to check.
std::string CaFileOf(const std::string& server, bool pop3) {
  // Read as the component reads it: in windows-1251, %XX escapes included.
  transport::ServerTarget target;
  if (transport::ParseServerString(charset::Utf8ToCp1251(server), pop3, target) !=
      transport::ServerStringFault::None)
    return {};
  return charset::Cp1251ToUtf8(target.caPath);
}

int CheckCaFile(const char* who, const std::string& server, bool pop3) {
  const std::string path = CaFileOf(server, pop3);
  std::string error;
  if (path.empty() || sys::CheckReadable(path, error)) return kExitOk;
  std::fprintf(stderr, "%s: cannot read the ca= file %s: %s\n", who, path.c_str(), error.c_str());
  return kExitNoInput;
}

namespace {

// A password file or .netrc is a few lines; anything larger is not one.
constexpr std::size_t kSecretFileLimit = 64 * 1024;
// A password line longer than this is not a password.
constexpr std::size_t kSecretLineLimit = 4096;

// Compares in place, where Lower would leave copies of words from the netrc file in memory.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The secret into password in one allocation of its own size.
void Keep(std::string_view secret, std::string& password) {
  // Wiped before reserve, which may move to a new block and release the old one with the former
  // secret still in it. The secret must therefore not be a view into password itself.
  Wipe(password);
  password.reserve(secret.size());
  password.assign(secret);
}

// The first line of a password file, without its line end or an editor's
// byte-order mark.
void TakeFirstLine(std::string_view text, std::string& password) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::size_t end = std::min(text.find('\n'), text.size());
  // For "abc\r\n" end goes from 4 to 3, leaving "abc"; a file without a line end is taken to its
  // last byte.
  if (end > 0 && text[end - 1] == '\r') --end;
  Keep(text.substr(0, end), password);
}

}  // namespace

bool NetrcPassword(std::string_view netrc, const std::string& host, const std::string& user,
                   std::string& password) {
  // Read in place: no word of the file, another host's password included,
  // is copied anywhere but the one password that applies.
  std::size_t at = 0;
  // Gives the next blank-separated word as a view into netrc, and false at the end of the text;
  // min turns a failed search into the text's size.
  auto next = [&](std::string_view& word) {
    const char* blanks = " \t\r\n\f\v";
    at = std::min(netrc.find_first_not_of(blanks, at), netrc.size());
    const std::size_t end = std::min(netrc.find_first_of(blanks, at), netrc.size());
    word = netrc.substr(at, end - at);
    at = end;
    return !word.empty();
  };
  std::string_view machine, login, secret, w;
  bool inEntry = false, isDefault = false;
  // Judges a finished entry, since login and password may come in either order. An entry without a
  // login fits any user, and one without a password fits nobody.
  auto settle = [&]() {
    const bool fits = inEntry && (isDefault || SameName(machine, host)) &&
                      (login.empty() || login == user) && !secret.empty();
    if (fits) Keep(secret, password);
    return fits;
  };
  // Bounded: every word moves on through the file.
  while (next(w)) {
    std::string_view value;
    if (w == "machine" || w == "default") {
      // The next entry's keyword closes the one before it, and the first entry that fits wins, so
      // a default placed early hides later machines.
      if (settle()) return true;
      inEntry = true;
      isDefault = w == "default";
      machine = isDefault || !next(value) ? std::string_view() : value;
      // Cleared so that an entry lacking a login or password does not inherit the previous one's.
      login = secret = std::string_view();
    } else if (w == "login" && next(value)) {
      login = value;
    } else if (w == "password" && next(value)) {
      secret = value;
    } else if (w == "account" || w == "port") {
      // The value is skipped so that an account called "password" is not taken for a keyword.
      next(value);
    }
  }
  // The last entry has no keyword after it to close it.
  return settle();
}

void Wipe(std::string& secret) {
  // The whole allocation: what a shorter value left beyond its end too.
  const std::size_t room = secret.capacity();
  // Growing to the capacity needs no new allocation, and it makes the bytes past the old end
  // writable as part of the string.
  secret.resize(room);
  // Writes through volatile are kept by the compiler, though the string is cleared right after.
  for (char& c : secret) *static_cast<volatile char*>(&c) = '\0';
  secret.clear();
}

namespace {

// A password file or .netrc, read only once it proved to be a private
// regular file of sane size. 0, or the exit code with the reason said.
int ReadSecrets(const char* who, const std::string& path, const char* what, bool missingIsFine,
                std::string& text, bool& found) {
  std::string error;
  found = false;
  switch (sys::ReadSecretFile(path, kSecretFileLimit, text, error)) {
    case sys::SecretFile::kRead:
      found = true;
      return kExitOk;
    case sys::SecretFile::kMissing:
      // Success with found still false, which tells the caller to go on to its next source.
      if (missingIsFine) return kExitOk;
      [[fallthrough]];
    case sys::SecretFile::kCannotRead:
      std::fprintf(stderr, "%s: cannot read %s%s: %s\n", who, what, path.c_str(), error.c_str());
      return kExitNoInput;
    case sys::SecretFile::kNotPrivate:
      break;
  }
  std::fprintf(stderr, "%s: %s%s is refused: %s\n", who, what, path.c_str(), error.c_str());
  return kExitNoPerm;
}

}  // namespace

int ObtainPassword(const char* who, const std::string& file, const std::string& host,
                   const std::string& user, std::string& password) {
  std::string text;
  bool read = false;
  // A file named on the command line is final: if it cannot be used, its exit code is returned and
  // no other source is tried.
  if (!file.empty()) {
    const int got = ReadSecrets(who, file, "the password file ", false, text, read);
    if (got == kExitOk) TakeFirstLine(text, password);
    Wipe(text);
    return got;
  }
  if (sys::Environment("TAVREL_PASSWORD", password)) return kExitOk;
  std::string netrc;
  if (!sys::Environment("NETRC", netrc)) {
    const std::string home = sys::HomeFolder();
    if (!home.empty()) netrc = home + sys::Separator() + ".netrc";
  }
  if (!netrc.empty()) {
    const int got = ReadSecrets(who, netrc, "", true, text, read);
    const bool found = got == kExitOk && read && NetrcPassword(text, host, user, password);
    Wipe(text);
    // A missing netrc file is passed over, but one that is unreadable or not private ends the run
    // here instead of leading to a prompt.
    if (got != kExitOk) return got;
    if (found) return kExitOk;
  }
  // Only a terminal is prompted; otherwise the password is a line of standard input, so a script
  // can pipe it in.
  if (sys::IsTerminal(sys::kInput)) {
    if (sys::ReadSecretLine("Password for " + user + "@" + host + ": ", password))
      return kExitOk;
  } else if (sys::ReadInputLine(password, kSecretLineLimit)) {
    return kExitOk;
  }
  std::fprintf(stderr,
               "%s: no password: give --password-file, set TAVREL_PASSWORD, add a ~/.netrc "
               "entry, or type it at the prompt\n",
               who);
  return kExitNoInput;
}

}  // namespace tavrel::tools
