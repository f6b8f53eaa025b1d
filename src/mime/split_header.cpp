// Unfolding and in-place decoding of a top-level header block.
#include "mime/split_header.h"

#include <string_view>

#include "platform/codepage.h"
#include "charset/header_words.h"
#include "mime/parse_limits.h"
#include "mime/parse_outcome.h"
#include "mime/received_address.h"

namespace tavrel::mime::detail {
namespace {

// Raw 8-bit text in a field may be UTF-8 (RFC 6532): decoded like a word.
bool HasHighBytes(std::string_view line) {
  for (const char c : line)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

}  // namespace

void UnfoldHeader(std::string& block, bool spacesToo) {
  std::string out;
  out.reserve(block.size());
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (block[i] == '\r' && i + 2 < block.size() && block[i + 1] == '\n') {
      const char next = block[i + 2];
      if (next == '\t') {
        out += ' ';
        i += 2;
        continue;
      }
      if (next == ' ' && spacesToo) {
        i += 1;  // the space itself stays
        continue;
      }
    }
    out += block[i];
  }
  block.swap(out);
}

void DecodeHeaderBlock(std::string& block, std::uint32_t& anomalies) {
  HeaderMap fields;  // parsed only to note a line that is no field
  if (!ParseHeaderBlock(block, fields, false)) anomalies |= kAnomalyHeaderLineWithoutColon;
  // Line by line, each value decoded where it stands: the block keeps
  // exactly the lines (and so the fields) it came with, since a decoded value
  // never holds a line break and a bare CR or LF of the wire becomes a space.
  std::string out;
  out.reserve(block.size());
  std::size_t encodedFields = 0;
  bool stopped = false;
  std::size_t pos = 0;
  while (pos < block.size()) {
    std::size_t end = block.find("\r\n", pos);
    const bool lineEnd = end != std::string::npos;
    if (!lineEnd) end = block.size();
    const std::string_view line = std::string_view(block).substr(pos, end - pos);
    const std::size_t colon = line.find(':');
    const bool continues = !line.empty() && (line.front() == ' ' || line.front() == '\t');
    // Decoded as far as the header parses: past a line that is neither a
    // field nor a continuation the text stays as it stood.
    if (colon == std::string_view::npos && !continues) stopped = true;
    const bool encoded = !stopped && colon != std::string_view::npos &&
                         (line.find("=?", colon) != std::string_view::npos || HasHighBytes(line));
    if (encoded && ++encodedFields > limits::kMaxEncodedFields) anomalies |= kAnomalyHeaderTooLong;
    const bool decode = encoded && encodedFields <= limits::kMaxEncodedFields;
    for (const char c : line.substr(0, decode ? colon + 1 : line.size()))
      out += (c == '\r' || c == '\n' || c == '\0') ? ' ' : c;
    if (decode) {
      const std::string_view raw = line.substr(colon + 1);
      std::string value;
      if (IsAddressField(line.substr(0, colon))) {
        value = DecodeAddressList(raw, &platform::SystemCharsets());
      } else {
        charset::DecodeHeaderWords(raw, value, &platform::SystemCharsets());
      }
      out.append(value);
    }
    if (lineEnd) out.append("\r\n");
    pos = lineEnd ? end + 2 : end;
  }
  block.swap(out);
}

}  // namespace tavrel::mime::detail
