// Header fields a script adds to an outgoing message, the message ids it
// names, and the priority a received message carries. Pure checks over
// windows-1251 text; nothing is encoded here (the composer folds values).
#pragma once

#include <string>
#include <string_view>

namespace tavrel::mime {

// An RFC 5322 field name (printable ASCII but ":", at most 76 characters so
// "name:" fits a folded line) that the composer does not write itself.
bool IsAddableFieldName(std::string_view name);
// Whether the composer writes a field of this name (any letter case):
// addresses, Subject, Date, Message-ID, MIME-Version, Content-*, the reply,
// priority and receipt fields, X-Mailer.
bool IsComponentField(std::string_view name);
// A value that cannot break the header: no CR, LF or NUL.
bool IsAddableFieldValue(std::string_view value);

// An RFC 5322 msg-id: "<" dot-atom-text "@" (dot-atom-text or a literal in
// square brackets) ">". The angle brackets are added when both are missing;
// blanks around are dropped. False, id untouched, otherwise.
bool NormalizeMessageId(std::string_view text, std::string& id);

// A Content-ID for an inline image as the HTML names it after "cid:":
// dot-atom-text, optionally "@" and more dot-atom-text, at most 200
// characters. Angle brackets around it are taken off first.
bool NormalizeContentId(std::string_view text, std::string& id);

// 0 normal, 1 high, 2 low, from the fields as a received header holds them
// (empty when absent): X-Priority 1-2 high and 4-5 low, Importance high or
// low, Priority urgent or non-urgent, tried in that order; the first that
// says anything wins.
int ReceivedPriority(std::string_view xPriority, std::string_view importance,
                     std::string_view priority);

}  // namespace tavrel::mime
