// Outgoing header fields and quoted-printable over any text. The first byte
// picks the charset. Whatever the text: no line of a field can stand as a
// header of its own (every line after the first starts with a blank); for a
// subject and a list of valid mailboxes no line passes 78 characters except
// one plain word too long to fold; every encoded word is at most 75, and quoted-printable lines stay
// within 76 characters and decode back to the bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "charset/codecs.h"
#include "charset/header_encode.h"
#include "mime/address.h"
#include "fuzz_support.h"

using namespace tavrel;

namespace {

// lengths: also check the line lengths (an address field holding something
// that is no mailbox is written as it stands, and Send refuses it).
// subject: plain text never holds "=?", so a long line holds no encoded word.
void CheckField(const std::string& field, bool lengths, bool subject) {
  std::size_t start = 0;
  bool first = true;
  // Each round checks one line of the field.
  for (;;) {
    const std::size_t end = field.find("\r\n", start);
    const std::string line = field.substr(start, end == std::string::npos ? std::string::npos : end - start);
    FUZZ_CHECK(line.find('\r') == std::string::npos && line.find('\n') == std::string::npos);
    if (!first) FUZZ_CHECK(!line.empty() && (line[0] == ' ' || line[0] == '\t'));
    if (lengths && line.size() > 78) {
      // Only a word with no blank to fold at, and never an encoded one.
      const std::size_t value = line.find_first_not_of(' ', first ? line.find(':') + 1 : 0);
      FUZZ_CHECK(value == std::string::npos || line.find(' ', value) == std::string::npos);
      if (subject) FUZZ_CHECK(line.find("=?") == std::string::npos);
    }
    // A line that is no address list is written as it stands, "=?" and all.
    for (std::size_t at = 0; lengths && (at = line.find("?b?", at)) != std::string::npos; at += 3) {
      const std::size_t open = line.rfind("=?", at);
      const std::size_t close = line.find("?=", at + 3);
      if (open != std::string::npos && close != std::string::npos) FUZZ_CHECK(close + 2 - open <= 75);
    }
    if (end == std::string::npos) break;
    start = end + 2;
    first = false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const charset::CharsetCode code = data[0] % 8;
  const std::string_view text = fuzz::AsText(data + 1, size - 1);

  charset::HeaderFolder subject("Subject");
  subject.AddText(text, code);
  CheckField(subject.Field(), true, true);
  std::vector<std::string> mailboxes;
  CheckField(mime::AddressField("To", text, code), mime::EnvelopeMailboxes(text, mailboxes),
             false);

  const std::string encoded = charset::EncodeQuotedPrintable(text, code == 7);
  // A final "=" is a soft break with the line end the wire puts after it.
  FUZZ_CHECK(charset::DecodeQuotedPrintable(code == 7 && !encoded.empty() ? encoded + "\r\n" : encoded) == text);
  std::size_t start = 0;
  for (std::size_t end; (end = encoded.find("\r\n", start)) != std::string::npos; start = end + 2)
    FUZZ_CHECK(end - start <= 76);
  FUZZ_CHECK(encoded.size() - start <= 76);
  return 0;
}
