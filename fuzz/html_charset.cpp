// RewriteHtmlCharset over any text and charset code. Apart from a charset
// name inside a META line, it may only move line breaks: with CR, LF and
// spaces left out, the result reads as the input. The work is linear, so
// the result stays within a small multiple of the input.
// Input: one byte giving the charset code, then the HTML.
#include <cstddef>
#include <cstdint>
#include <string>

#include "charset/cp1251.h"
#include "mime/html_charset.h"
#include "fuzz_support.h"

using namespace tavrel;

namespace {

std::string WithoutLayout(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '\r' && c != '\n' && c != ' ') out.push_back(c);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int code = static_cast<int>(data[0] % 9);  // 8 stands for any unknown code
  const std::string_view html = fuzz::AsText(data + 1, size - 1);
  const std::string result = mime::RewriteHtmlCharset(html, code);
  FUZZ_CHECK(result.size() <= 3 * html.size() + 16);
  if (charset::UpperCp1251(html).find("<META") == std::string::npos) {
    FUZZ_CHECK(WithoutLayout(result) == WithoutLayout(html));
  }
  return 0;
}
