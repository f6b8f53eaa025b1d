// Header block parser. Bad input: stops at the first line that is neither a
// field nor a continuation and returns false, keeping what was stored.
#include "mime/header_block.h"

#include "charset/cp1251.h"

namespace tavrel::mime {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view TrimEnd(std::string_view s) {
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return TrimEnd(s);
}

}  // namespace

bool ParseHeaderBlock(std::string_view text, HeaderMap& map, bool upperNames) {
  map.reserve(100);
  std::string* last = nullptr;  // value of the field a folded line continues
  // Every round consumes one CR LF, so the loop ends with the text.
  for (std::size_t pos = 0;;) {
    const std::size_t end = text.find("\r\n", pos);
    if (end == std::string_view::npos) break;
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 2;

    if (last != nullptr && !line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      // A value never ends in a blank, so trimming the joined value comes
      // down to trimming the new line: appended, not copied whole each time.
      last->append(last->empty() ? Trim(line) : TrimEnd(line));
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    std::string name(line.substr(0, colon));
    // "Subject  :" is the field Subject (the obsolete syntax).
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    if (upperNames) name = charset::UpperCp1251(name);
    const std::string_view value = Trim(line.substr(colon + 1));
    auto [it, inserted] = map.try_emplace(std::move(name), value);
    if (!inserted) {
      it->second.append(";");
      it->second.append(value);
    }
    last = &it->second;
  }
  return true;
}

}  // namespace tavrel::mime
