// Option values and password sources of the tool.
#include "tavrel-host/options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <vector>

#include "tavrel-host/exit_codes.h"
#include "tavrel-host/system.h"

namespace tavrel::tools {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool SmallNumber(const std::string& text, long low, long high, long& number) {
  char* end = nullptr;
  number = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && end && *end == '\0' && number >= low && number <= high;
}

// The first line, without its line end.
std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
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

bool ParseCount(const std::string& text, long& count) {
  return SmallNumber(text, 1, 1000000000L, count);
}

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
    parts.host = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos && close + 1 < rest.size() && rest[close + 1] == ':')
      port = rest.substr(close + 2);
  } else {
    const std::size_t colon = rest.rfind(':');
    const bool onePort = colon != std::string::npos && rest.find(':') == colon;
    parts.host = onePort ? rest.substr(0, colon) : rest;
    if (onePort) port = rest.substr(colon + 1);
  }
  long number = 0;
  if (!port.empty() && SmallNumber(port, 1, 65535, number))
    parts.port = static_cast<std::uint16_t>(number);
  return parts;
}

bool NetrcPassword(const std::string& netrc, const std::string& host, const std::string& user,
                   std::string& password) {
  std::istringstream in(netrc);
  std::vector<std::string> words;
  // Bounded: a .netrc is a short file.
  for (std::string word; words.size() < 100000 && in >> word;) words.push_back(word);
  std::string machine, login, secret;
  bool inEntry = false, isDefault = false;
  auto settle = [&]() {
    const bool fits = inEntry && (isDefault || Lower(machine) == Lower(host)) &&
                      (login.empty() || login == user) && !secret.empty();
    if (fits) password = secret;
    return fits;
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    const bool hasValue = i + 1 < words.size();
    if (w == "machine" || w == "default") {
      if (settle()) return true;
      inEntry = true;
      isDefault = w == "default";
      machine = isDefault || !hasValue ? std::string() : words[++i];
      login.clear();
      secret.clear();
    } else if (w == "login" && hasValue) {
      login = words[++i];
    } else if (w == "password" && hasValue) {
      secret = words[++i];
    } else if ((w == "account" || w == "port") && hasValue) {
      ++i;
    }
  }
  return settle();
}

void Wipe(std::string& secret) {
  for (char& c : secret) *static_cast<volatile char*>(&c) = '\0';
  secret.clear();
}

int ObtainPassword(const char* who, const std::string& file, const std::string& host,
                   const std::string& user, std::string& password) {
  std::string error;
  std::string text;
  if (!file.empty()) {
    if (!sys::ReadWholeFile(file, text, error)) {
      std::fprintf(stderr, "%s: cannot read the password file %s: %s\n", who, file.c_str(),
                   error.c_str());
      return kExitNoInput;
    }
    if (!sys::IsPrivateFile(file, error)) {
      Wipe(text);
      std::fprintf(stderr, "%s: the password file %s is refused: %s\n", who, file.c_str(),
                   error.c_str());
      return kExitNoPerm;
    }
    password = FirstLine(text);
    Wipe(text);
    return kExitOk;
  }
  if (sys::Environment("TAVREL_PASSWORD", password)) return kExitOk;
  std::string netrc;
  if (!sys::Environment("NETRC", netrc)) {
    const std::string home = sys::HomeFolder();
    if (!home.empty()) netrc = home + sys::Separator() + ".netrc";
  }
  if (!netrc.empty() && sys::ReadWholeFile(netrc, text, error)) {
    const bool found = NetrcPassword(text, host, user, password);
    Wipe(text);
    if (found) {
      if (!sys::IsPrivateFile(netrc, error)) {
        Wipe(password);
        std::fprintf(stderr, "%s: %s is refused: %s\n", who, netrc.c_str(), error.c_str());
        return kExitNoPerm;
      }
      return kExitOk;
    }
  }
  if (sys::IsTerminal(sys::kInput)) {
    if (sys::ReadSecretLine("Password for " + user + "@" + host + ": ", password))
      return kExitOk;
  } else if (std::getline(std::cin, text) || !text.empty()) {
    password = FirstLine(text);
    Wipe(text);
    return kExitOk;
  }
  std::fprintf(stderr,
               "%s: no password: give --password-file, set TAVREL_PASSWORD, add a ~/.netrc "
               "entry, or type it at the prompt\n",
               who);
  return kExitNoInput;
}

}  // namespace tavrel::tools
