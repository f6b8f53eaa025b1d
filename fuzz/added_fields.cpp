// The encoders of what a script adds to an outgoing message, over any text:
// a header field of its own, an attachment's shown name, a reply's message
// id and an international domain. The first byte picks the charset. Every
// field line after the first starts with a blank and none holds a bare CR
// or LF; every encoded word is at most 75 characters and a shown name that
// needs several keeps its lines within 78; a domain converts to LDH labels
// of at most 63 characters whose A-labels decode and encode back to
// themselves; punycode of any code points decodes back to them when it
// fits a label.
#include <cstddef>
#include <cstdint>
#include <string>

#include "charset/header_encode.h"
#include "mime/added_fields.h"
#include "mime/attachment_part.h"
#include "mime/idn.h"
#include "fuzz_support.h"

using namespace tavrel;

namespace {

void CheckLines(const std::string& text, bool firstMayBeAnything, std::size_t maxLine) {
  std::size_t start = 0;
  bool first = true;
  // Each round checks one line.
  for (;;) {
    const std::size_t end = text.find("\r\n", start);
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    FUZZ_CHECK(line.find('\r') == std::string::npos && line.find('\n') == std::string::npos);
    if (!first || !firstMayBeAnything) FUZZ_CHECK(first || (!line.empty() && (line[0] == ' ' || line[0] == '\t')));
    if (maxLine != 0) FUZZ_CHECK(line.size() <= maxLine);
    for (std::size_t at = 0; (at = line.find("?b?", at)) != std::string::npos; at += 3) {
      const std::size_t open = line.rfind("=?", at);
      const std::size_t close = line.find("?=", at + 3);
      if (open != std::string::npos && close != std::string::npos) FUZZ_CHECK(close + 2 - open <= 75);
    }
    if (end == std::string::npos) break;
    start = end + 2;
    first = false;
  }
}

bool IsLdh(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const charset::CharsetCode code = data[0] % 8;
  const std::string_view text = fuzz::AsText(data + 1, size - 1);

  // "Name:value", as AddHeader takes them apart.
  const std::size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view name = text.substr(0, colon);
    const std::string_view value = text.substr(colon + 1);
    if (mime::IsAddableFieldName(name) && mime::IsAddableFieldValue(value)) {
      charset::HeaderFolder field(name);
      field.AddText(value, code);
      FUZZ_CHECK(field.Field().compare(0, name.size() + 1, std::string(name) + ":") == 0);
      // The name may hold anything printable; the words are in the value.
      CheckLines(" " + field.Field().substr(name.size() + 1), false, 0);
    }
  }

  const std::string shown = mime::ShownAttachmentName(text);
  FUZZ_CHECK(shown.size() == text.size());
  FUZZ_CHECK(shown.find_first_of("/\\:*?\"<>|\r\n") == std::string::npos);
  const std::string name = mime::NameParameter(shown, code);
  const bool several = name.find("\r\n") != std::string::npos;
  CheckLines("\tname=\"" + name + "\"", false, several ? 78 : 0);

  std::string id;
  if (mime::NormalizeMessageId(text, id)) {
    FUZZ_CHECK(id.size() >= 5 && id.front() == '<' && id.back() == '>');
    FUZZ_CHECK(id.find_first_of(" \t\r\n") == std::string::npos);
    std::string again;
    FUZZ_CHECK(mime::NormalizeMessageId(id, again) && again == id);
  }

  std::string ascii;
  if (mime::DomainToAscii(text, ascii)) {
    FUZZ_CHECK(!ascii.empty() && ascii.size() <= 255);
    std::size_t start = 0;
    // Each round checks one label.
    for (;;) {
      const std::size_t dot = ascii.find('.', start);
      const std::string label = ascii.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      FUZZ_CHECK(!label.empty() && label.size() <= 63);
      for (char c : label) FUZZ_CHECK(IsLdh(c));
      if (label.compare(0, 4, "xn--") == 0 && mime::HasNonAscii(text)) {
        std::u32string decoded;
        std::string encoded;
        if (mime::PunycodeDecode(label.substr(4), decoded)) {
          FUZZ_CHECK(mime::PunycodeEncode(decoded, encoded));
          FUZZ_CHECK(encoded == label.substr(4));
        }
      }
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
  }

  // Code points from pairs of bytes, any of the basic plane but surrogates.
  std::u32string points;
  for (std::size_t i = 0; i + 1 < text.size() && points.size() < 63; i += 2) {
    const char32_t c = static_cast<unsigned char>(text[i]) << 8 | static_cast<unsigned char>(text[i + 1]);
    if (c < 0xD800 || c > 0xDFFF) points += c;
  }
  std::string code32;
  // The decoder takes a label's worth, as much as an A-label can hold.
  if (mime::PunycodeEncode(points, code32) && code32.size() <= 63) {
    std::u32string back;
    FUZZ_CHECK(mime::PunycodeDecode(code32, back));
    FUZZ_CHECK(back == points);
  }
  return 0;
}
