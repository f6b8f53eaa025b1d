// ParseHeaderBlock over any block, with names as written and upper-cased:
// both parses stop at the same line, names hold no colon, values are trimmed,
// and every name has its upper-cased entry (with the same value when no other
// name folds onto it).
#include <cstddef>
#include <cstdint>
#include <string>

#include "charset/cp1251.h"
#include "mime/header_block.h"
#include "fuzz_support.h"

using namespace tavrel;

namespace {

bool IsTrimSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view block = fuzz::AsText(data, size);
  mime::HeaderMap plain;
  const bool plainOk = mime::ParseHeaderBlock(block, plain, false);
  mime::HeaderMap upper;
  const bool upperOk = mime::ParseHeaderBlock(block, upper, true);
  FUZZ_CHECK(plainOk == upperOk);
  for (const auto& [name, value] : plain) {
    FUZZ_CHECK(name.find(':') == std::string::npos);
    FUZZ_CHECK(name.find("\r\n") == std::string::npos);
    if (!value.empty()) {
      FUZZ_CHECK(!IsTrimSpace(value.front()));
      FUZZ_CHECK(!IsTrimSpace(value.back()));
    }
    const auto it = upper.find(charset::UpperCp1251(name));
    FUZZ_CHECK(it != upper.end());
    if (upper.size() == plain.size()) FUZZ_CHECK(it->second == value);
  }
  FUZZ_CHECK(upper.size() <= plain.size());
  return 0;
}
