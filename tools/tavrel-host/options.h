// Command-line values shared by send and receive: charset and transfer
// encoding codes by number or name, the parts of a server string, and where
// a password comes from. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com.h"

namespace tavrel::tools {

// "0".."7" or a name ("koi8-r", "UTF-8", "cp866" ...); false for anything
// else, which is refused rather than replaced by a default.
bool ParseCharset(const std::string& text, LONG& code);
// "0"/"qp"/"quoted-printable" or "1"/"8bit".
bool ParseEncoding(const std::string& text, LONG& code);
// A positive count.
bool ParseCount(const std::string& text, long& count);

// The host and port a server string names: [scheme://]host[:port][?options],
// with the port of the scheme or of the protocol when none is given.
struct ServerParts {
  std::string host;
  std::uint16_t port = 0;
};
ServerParts SplitServer(const std::string& server, bool pop3);

// The ca= file a server string names, in UTF-8, as the component will open
// it; "" when there is none or the component refuses the string anyway.
std::string CaFileOf(const std::string& server, bool pop3);
// 0, or kExitNoInput with the reason on stderr when the ca= file cannot be
// read: told before connecting, as of every other file.
int CheckCaFile(const char* who, const std::string& server, bool pop3);

// The password for user at host, in this order: the file given (its first
// line; refused when others can read it), the variable TAVREL_PASSWORD,
// a "machine HOST login USER password P" entry of ~/.netrc (or $NETRC),
// a prompt with echo off when standard input is a terminal, else the first
// line of standard input. Returns an exit code; the reason is on stderr.
int ObtainPassword(const char* who, const std::string& file, const std::string& host,
                   const std::string& user, std::string& password);
void Wipe(std::string& secret);

// The value of a "machine"/"login"/"password" .netrc text for host and
// user ("default" entries too); false when none applies.
bool NetrcPassword(std::string_view netrc, const std::string& host, const std::string& user,
                   std::string& password);

}  // namespace tavrel::tools
