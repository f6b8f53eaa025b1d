// International domain names of outgoing addresses. A windows-1251 domain
// is mapped as UTS-46 maps what the code page can hold (capitals to small
// letters, the soft hyphen dropped, "№" and "™" spelt out, the micro sign as
// Greek mu), checked against IDNA2008 for the letters of those scripts
// (letters, digits and hyphens; the middle dot only between two "l"; no
// hyphen at either end of a label nor in its third and fourth places), and
// every label that is not ASCII written as an A-label: "xn--" and its
// RFC 3492 punycode. A domain that is all ASCII is left to the mailbox check.
// Does not: decode or check an "xn--" label given as ASCII, apply NFC
// (every character of the code page is in that form already), or apply the
// Bidi rule (the code page holds no right-to-left letter).
#pragma once

#include <string>
#include <string_view>

namespace tavrel::mime {

// RFC 3492 with the parameters of IDNA. Encode fails only on overflow,
// decode on a character outside the basic set, a digit missing or an
// overflow; input longer than a label allows is refused by both.
bool PunycodeEncode(std::u32string_view input, std::string& output);
bool PunycodeDecode(std::string_view input, std::u32string& output);

// The domain in A-labels, ASCII in lower case (an "xn--" label passes as
// LDH). False, ascii untouched, when a label is empty, holds a
// character IDNA2008 does not allow, breaks a hyphen rule or grows beyond 63
// characters, or the whole beyond the mailbox's domain limit.
bool DomainToAscii(std::string_view domain, std::string& ascii);

// Whether text holds a byte outside ASCII.
bool HasNonAscii(std::string_view text);

}  // namespace tavrel::mime
