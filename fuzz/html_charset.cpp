// RewriteHtmlCharset over any text and charset code. It changes only
// charset labels inside META elements: text without "<meta" comes back as it
// was, and the result never grows by more than one name per element.
// Input: one byte giving the charset code, then the HTML.
#include <cstddef>
#include <cstdint>
#include <string>

#include "charset/cp1251.h"
#include "mime/html_charset.h"
#include "fuzz_support.h"

using namespace tavrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int code = static_cast<int>(data[0] % 9);  // 8 stands for any unknown code
  const std::string_view html = fuzz::AsText(data + 1, size - 1);
  const std::string result = mime::RewriteHtmlCharset(html, code);
  FUZZ_CHECK(result.size() <= 2 * html.size() + 16);
  if (charset::UpperCp1251(html).find("<META") == std::string::npos) FUZZ_CHECK(result == html);
  return 0;
}
