// Address lines of outgoing messages: lists of addresses separated by "," or
// ";" outside quoted strings and angle brackets, each "Name <box>", "<box>" or
// a bare box; their header form, folded, and their envelope mailboxes,
// checked against RFC 5321 so that nothing but a mailbox reaches MAIL FROM
// or RCPT TO.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "charset/charset.h"
#include "charset/header_encode.h"

namespace tavrel::mime {

struct MailAddress {
  std::string name;     // display name, its quotes taken off (windows-1251)
  std::string mailbox;  // between the angle brackets, or the bare address
  bool bracketed = false;
  bool closed = true;   // false: a "<" without its ">"
};

// Every non-empty item of the line, valid or not, in order. Text after an
// item's ">" is ignored.
std::vector<MailAddress> ParseAddressList(std::string_view line);

// RFC 5321 4.1.2 Mailbox: a dot-string or quoted local part, "@", and a
// domain or an address literal, within the lengths of 4.5.3.1. Nothing
// outside ASCII, no space or control outside the quoted local part.
bool IsValidMailbox(std::string_view mailbox);
// RFC 5322 dot-atom-text: atext runs joined by single dots.
bool IsDotAtomText(std::string_view text);

// The whole header field "name: list", folded: each display name as itself
// when it is plain words, quoted when it holds specials (a period too),
// encoded words in the message's charset otherwise; a space before "<";
// each valid mailbox in its wire form.
std::string AddressField(std::string_view name, std::string_view line,
                         charset::CharsetCode charset);

// A mailbox as it goes on the wire and into header fields: a domain that is
// not ASCII in A-labels (idn.h), a local part that is not ASCII in UTF-8
// (RFC 6531: then utf8 is set, else it is left). False when the result is
// not a valid mailbox, the extended local part taken as atext.
bool WireMailbox(std::string_view mailbox, std::string& wire, bool& utf8);

// "<box>" of every address of line, in order, each in its wire form. False,
// mailboxes untouched, when the line holds CR, LF or NUL, no address at
// all, or any address that is not a valid mailbox. utf8 null: a local part
// outside ASCII is not valid; else it is, and *utf8 is set.
bool EnvelopeMailboxes(std::string_view line, std::vector<std::string>& mailboxes,
                       bool* utf8 = nullptr);
// The same for a line that must hold exactly one address (the sender).
bool EnvelopeMailbox(std::string_view line, std::string& mailbox, bool* utf8 = nullptr);

}  // namespace tavrel::mime
