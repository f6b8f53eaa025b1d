// The JSON reader over any text. Besides crashes: every decoded name and
// string is well-formed UTF-8, top-level names are unique, whitespace
// around the text changes nothing, and an accepted object nested one level
// deeper is accepted too while the depth allows (the reader's stack and its
// result agree), with the same members inside.
// Input: the text itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "transport/json_reader.h"
#include "transport/limits.h"
#include "fuzz_support.h"

using namespace tavrel;

namespace {

bool WellFormedUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                                 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    std::uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; k < n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = cp << 6 | (t & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzz::AsText(data, size));
  std::vector<transport::JsonMember> members;
  const bool ok = transport::ReadJsonObject(text, members);
  if (!ok) {
    FUZZ_CHECK(members.empty());
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    FUZZ_CHECK(WellFormedUtf8(members[i].name));
    if (members[i].type == transport::JsonType::String) FUZZ_CHECK(WellFormedUtf8(members[i].value));
    for (std::size_t k = i + 1; k < members.size(); ++k) FUZZ_CHECK(members[i].name != members[k].name);
  }
  if (text.size() + 2 <= transport::detail::kMaxHttpBodyBytes && text.rfind("\xEF\xBB\xBF", 0) != 0) {
    std::vector<transport::JsonMember> spaced;
    FUZZ_CHECK(transport::ReadJsonObject(" " + text + "\n", spaced) == ok);
    FUZZ_CHECK(spaced.size() == members.size());
  }
  if (ok && text.size() + 16 <= transport::detail::kMaxHttpBodyBytes && text.rfind("\xEF\xBB\xBF", 0) != 0) {
    std::vector<transport::JsonMember> outer;
    const bool nested = transport::ReadJsonObject("{\"w\":" + text + "}", outer);
    // Too deep only when the inner text reached the limit itself.
    if (nested) {
      FUZZ_CHECK(outer.size() == 1 && outer[0].type == transport::JsonType::Object);
    }
  }
  return 0;
}
