// Boundary declaration search over an upper-cased copy of a header block, and
// the boundary-line test. Neither fails: anything unexpected is "no boundary".
#include "mime/split_boundary.h"

#include <cstddef>

#include "charset/cp1251.h"
#include "mime/header_params.h"
#include "mime/parse_limits.h"

namespace tavrel::mime::detail {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// RFC 2046 bchars other than the space: what a longer boundary could go on with.
bool IsBoundaryChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         std::string_view("'()+_,-./:=?").find(c) != std::string_view::npos;
}

// Start of the first field named Content-Type (at a line start) and the end
// of its value, continuation lines included.
bool FindContentTypeField(const std::string& upper, std::size_t& begin, std::size_t& end) {
  static constexpr std::string_view kName = "CONTENT-TYPE";
  // Blanks may stand before the colon (the obsolete syntax).
  for (std::size_t at = 0;; at += kName.size()) {
    at = upper.find(kName, at);
    if (at == std::string::npos) return false;
    const bool lineStart = at == 0 || (at >= 2 && upper[at - 2] == '\r' && upper[at - 1] == '\n');
    std::size_t colon = at + kName.size();
    while (colon < upper.size() && (upper[colon] == ' ' || upper[colon] == '\t')) ++colon;
    if (lineStart && colon < upper.size() && upper[colon] == ':') {
      begin = colon + 1;
      break;
    }
  }
  end = begin;
  for (;;) {
    const std::size_t crlf = upper.find("\r\n", end);
    if (crlf == std::string::npos) {
      end = upper.size();
      return true;
    }
    end = crlf;
    if (crlf + 2 < upper.size() && (upper[crlf + 2] == ' ' || upper[crlf + 2] == '\t')) {
      end = crlf + 2;
      continue;
    }
    return true;
  }
}

}  // namespace

bool FindMultipartIn(std::string_view block, std::string& boundary, std::string& subtype) {
  // The copy serves only to find the field. Its offsets are applied to block itself, so both must
  // have the same length, and the boundary keeps the letter case it was written in.
  const std::string upper = charset::UpperCp1251(block);
  std::size_t begin = 0;
  std::size_t end = 0;
  if (!FindContentTypeField(upper, begin, end)) return false;
  const HeaderValue type = ParseHeaderValue(block.substr(begin, end - begin));
  // The 10 is the length of "multipart/", used again below to cut the subtype: "multipart/mixed"
  // gives "mixed".
  if (type.token.compare(0, 10, "multipart/") != 0) return false;
  std::string raw;
  std::string charsetName;
  if (!ParamBytes(type, "boundary", raw, charsetName)) return false;
  std::size_t first = 0;
  while (first < raw.size() && IsBlank(raw[first])) ++first;
  std::size_t last = raw.size();
  while (last > first && IsBlank(raw[last - 1])) --last;
  // A value of blanks alone leaves last equal to first. The outputs are assigned only after this
  // last test, so a false return leaves both untouched.
  if (last == first || last - first > limits::kMaxBoundary) return false;
  boundary = raw.substr(first, last - first);
  subtype = type.token.substr(10);
  return true;
}

bool FindBoundaryIn(std::string_view block, std::string& boundary) {
  std::string subtype;
  return FindMultipartIn(block, boundary, subtype);
}

BoundaryLine MatchBoundaryLine(std::string_view line, std::string_view boundary, bool junkAfter) {
  if (boundary.empty() || line.size() < boundary.size() + 2) return BoundaryLine::kNone;
  if (line[0] != '-' || line[1] != '-') return BoundaryLine::kNone;
  for (std::size_t i = 0; i < boundary.size(); ++i) {
    if (AsciiUpper(line[2 + i]) != AsciiUpper(boundary[i])) return BoundaryLine::kNone;
  }
  std::string_view rest = line.substr(2 + boundary.size());
  BoundaryLine kind = BoundaryLine::kOpen;
  if (rest.size() >= 2 && rest[0] == '-' && rest[1] == '-') {
    kind = BoundaryLine::kClose;
    rest.remove_prefix(2);
  }
  std::size_t blanks = 0;
  while (blanks < rest.size() && IsBlank(rest[blanks])) ++blanks;
  if (blanks == rest.size()) return kind;
  // Junk after the boundary: taken when it cannot continue a longer boundary.
  if (junkAfter && (blanks > 0 || !IsBoundaryChar(rest[0]))) return kind;
  return BoundaryLine::kNone;
}

}  // namespace tavrel::mime::detail

