// RenderHtmlAsText over any bytes. The result is always CR LF lines with no
// line end first, no runs of empty lines and no line ending in a space; its
// size stays within a small multiple of the input; and text without markup,
// references or invisible bytes comes back as its words, one space apart.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mime/html_text.h"
#include "fuzz_support.h"

using namespace tavrel;

namespace {

bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string Words(std::string_view text) {
  std::string out;
  bool gap = false;
  for (char c : text) {
    if (IsHtmlSpace(c)) {
      gap = !out.empty();
      continue;
    }
    if (gap) out.push_back(' ');
    gap = false;
    out.push_back(c);
  }
  if (!out.empty()) out += "\r\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view html = fuzz::AsText(data, size);
  const std::string text = mime::RenderHtmlAsText(html);
  FUZZ_CHECK(text.size() <= 4 * html.size() + 16);
  FUZZ_CHECK(text.rfind("\r\n", 0) != 0);
  FUZZ_CHECK(text.find("\r\n\r\n\r\n") == std::string::npos);
  FUZZ_CHECK(text.find(" \r\n") == std::string::npos);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') FUZZ_CHECK(i > 0 && text[i - 1] == '\r');
    if (text[i] == '\r') FUZZ_CHECK(i + 1 < text.size() && text[i + 1] == '\n');
  }
  if (html.find_first_of(std::string_view("<&\0\xA0\xAD", 5)) == std::string_view::npos) {
    FUZZ_CHECK(text == Words(html));
  }
  return 0;
}
