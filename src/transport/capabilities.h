// What a server says it can do: the lines of an EHLO reply or of CAPA.
// Keywords are compared case-insensitively; unknown lines are ignored, and
// text that is no capability list gives nothing offered. Pure functions.
#pragma once

#include <string_view>

namespace tavrel::transport::detail {

struct Capabilities {
  bool startTls = false;  // STARTTLS (SMTP) or STLS (POP3)
  bool authPlain = false;
  bool authLogin = false;
  bool authXOAuth2 = false;
  bool initialResponse = false;  // POP3 SASL-IR; SMTP always allows it
  bool pipelining = false;       // POP3 PIPELINING (RFC 2449)
  bool smtpUtf8 = false;         // SMTP SMTPUTF8 (RFC 6531)
  bool dsn = false;              // SMTP DSN (RFC 3461)
  bool eightBitMime = false;     // SMTP 8BITMIME (RFC 6152)
};

// "250-AUTH PLAIN LOGIN\r\n250-STARTTLS\r\n250 SIZE\r\n"; "AUTH=..." too.
Capabilities ParseEhloReply(std::string_view reply);
// The lines after CAPA's +OK: "STLS\r\nSASL PLAIN XOAUTH2\r\nSASL-IR\r\n".
Capabilities ParseCapaLines(std::string_view lines);

}  // namespace tavrel::transport::detail
