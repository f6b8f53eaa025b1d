// Streaming uudecoder for X-UUE bodies. Works on whole lines, so a line cut
// between pieces is held until its LF; "begin" and "end" lines, and lines
// too long to be uuencode, give nothing. Never fails.
#include "charset/decoders.h"
#include "charset/detail/limits.h"

namespace tavrel::charset {
namespace {

int UuValue(char c) { return (static_cast<unsigned char>(c) - 0x20) & 0x3F; }

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

void UuDecoder::DecodeLine(std::string& out) {
  std::string_view s = line;
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  if (s.empty() || StartsWith(s, "begin ") || s == "begin" || s == "end") return;
  std::size_t remaining = static_cast<std::size_t>(UuValue(s[0]));
  s.remove_prefix(1);
  // Missing characters at the end count as zero, as trailing spaces that a
  // mail system stripped would.
  for (std::size_t i = 0; remaining > 0 && i < s.size(); i += 4) {
    int v[4];
    for (int k = 0; k < 4; ++k) v[k] = i + k < s.size() ? UuValue(s[i + k]) : 0;
    const char bytes[3] = {static_cast<char>((v[0] << 2) | (v[1] >> 4)),
                           static_cast<char>((v[1] << 4) | (v[2] >> 2)),
                           static_cast<char>((v[2] << 6) | v[3])};
    const std::size_t take = remaining < 3 ? remaining : 3;
    out.append(bytes, take);
    remaining -= take;
  }
}

void UuDecoder::Feed(std::string_view in, std::string& out) {
  for (char c : in) {
    if (!overlong) {
      if (line.size() < detail::kMaxUuLineLength) {
        line.push_back(c);
      } else {
        overlong = true;
        line.clear();
      }
    }
    if (c == '\n') {
      if (!overlong) DecodeLine(out);
      line.clear();
      overlong = false;
    }
  }
}

void UuDecoder::Finish(std::string& out) {
  if (!overlong) DecodeLine(out);
  Reset();
}

void UuDecoder::Reset() {
  line.clear();
  overlong = false;
}

}  // namespace tavrel::charset
