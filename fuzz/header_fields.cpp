// The top-level header block as header.msg receives it, over any block:
// after unfolding and decoding it has exactly the lines, and so the fields,
// of the raw block, each starting with the same name, and no CR, LF or NUL
// but the CR LF that end the lines, whatever its encoded words decode to.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mime/split_header.h"
#include "fuzz_support.h"

using namespace tavrel;

namespace {

// The text before the colon of every line (the whole line without one).
std::vector<std::string> LineNames(const std::string& block) {
  std::vector<std::string> names;
  for (std::size_t pos = 0; pos < block.size();) {
    std::size_t end = block.find("\r\n", pos);
    if (end == std::string::npos) end = block.size();
    const std::string line = block.substr(pos, end - pos);
    names.push_back(line.substr(0, line.find(':')));
    pos = end + 2;
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // As the splitter hands it over: NUL bytes dropped, the last line ended.
  std::string block;
  for (char c : fuzz::AsText(data, size))
    if (c != '\0') block += c;
  if (block.size() < 2 || block.compare(block.size() - 2, 2, "\r\n") != 0) block += "\r\n";
  mime::detail::UnfoldHeader(block, true);
  const std::string raw = block;
  std::uint32_t anomalies = 0;
  mime::detail::DecodeHeaderBlock(block, anomalies);

  std::string joined = block;  // line ends taken out, nothing may be left
  for (std::size_t at; (at = joined.find("\r\n")) != std::string::npos;) joined.replace(at, 2, "|");
  FUZZ_CHECK(joined.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
  const std::vector<std::string> before = LineNames(raw);
  const std::vector<std::string> after = LineNames(block);
  FUZZ_CHECK(before.size() == after.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    // A name may only have lost its bare CR or LF to a space.
    if (before[i].find_first_of("\r\n") == std::string::npos) FUZZ_CHECK(before[i] == after[i]);
  }
  return 0;
}
