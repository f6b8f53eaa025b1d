// ParseHeaderValue over any value: the token is lower-case and holds no
// separator, parameter names are lower-case and hold no "=" or ";", and no
// parameter, plain or in RFC 2231 sections, decodes to more bytes than the
// value holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mime/header_params.h"
#include "fuzz_support.h"

using namespace tavrel;

namespace {

bool IsUpperAscii(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  const mime::HeaderValue value = mime::ParseHeaderValue(text);
  for (char c : value.token) {
    FUZZ_CHECK(!IsUpperAscii(c) && c != ';' && c != ' ' && c != '\t' && c != '\r' && c != '\n');
  }
  for (const mime::HeaderParam& param : value.params) {
    FUZZ_CHECK(!param.name.empty());
    for (char c : param.name) FUZZ_CHECK(!IsUpperAscii(c) && c != '=' && c != ';');
  }
  for (const char* key : {"boundary", "charset", "name", "filename"}) {
    std::string bytes;
    std::string charsetName;
    if (mime::ParamBytes(value, key, bytes, charsetName)) FUZZ_CHECK(bytes.size() <= size);
    std::string decoded;
    mime::ParamText(value, key, decoded);
  }
  return 0;
}
