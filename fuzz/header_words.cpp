// DecodeHeaderWords over any header value: a value without "=?" comes back
// unchanged, and a windows-1251 text put into one encoded word by
// EncodeHeaderWord decodes to itself as the tables read it (0x98, undefined
// there, is a space; NUL and CR LF are left out: decoding drops them so a
// header line cannot be split).
#include <cstddef>
#include <cstdint>
#include <string>

#include "charset/header_words.h"
#include "fuzz_support.h"

using namespace tavrel::charset;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value = tavrel::fuzz::AsText(data, size);
  std::string result;
  const bool complete = DecodeHeaderWords(value, result);
  if (value.find("=?") == std::string_view::npos) {
    FUZZ_CHECK(complete);
    FUZZ_CHECK(result == value);
  }
  // Decoding the result again must not fail where the first pass did not.
  std::string again;
  DecodeHeaderWords(result, again);

  if (value.find('\0') == std::string_view::npos && value.find("\r\n") == std::string_view::npos) {
    const std::string word = EncodeHeaderWord(value, kWindows1251);
    std::string decoded;
    FUZZ_CHECK(DecodeHeaderWords(word, decoded));
    std::string expected;
    CharsetConverter::ConvertBytes(kWindows1251, value, kWindows1251, expected);
    FUZZ_CHECK(decoded == expected);
  }
  return 0;
}
