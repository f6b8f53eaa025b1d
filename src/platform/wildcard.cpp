// Name matching for directory searches, the same on every system: "*" is any
// run of characters, "?" exactly one, and a final ".*" also matches the end of
// a name, so "*.*" and "name.*" take names without a dot as FindFirstFile
// does. ASCII letters match either case. Never fails; a mismatch is false.
#include "platform/files.h"

namespace tavrel::platform {
namespace {

unsigned char FoldAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

bool SameChar(char a, char b) {
  return FoldAscii(static_cast<unsigned char>(a)) == FoldAscii(static_cast<unsigned char>(b));
}

// Whether what is left of the pattern can match the end of a name: stars,
// optionally followed by one final ".*".
bool MatchesEmpty(const std::string& pattern, std::size_t p) {
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size() || (p + 2 == pattern.size() && pattern[p] == '.' && pattern[p + 1] == '*');
}

}  // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  // Iterative matching with one back-track point: the last '*' seen. Linear
  // in practice and free of the exponential blow-up of naive recursion.
  std::size_t p = 0, n = 0;
  std::size_t starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || SameChar(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  return MatchesEmpty(pattern, p);
}

}  // namespace tavrel::platform
