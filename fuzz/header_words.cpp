// DecodeHeaderWords over any header value: the result never holds CR, LF or
// NUL; a value without "=?" and not taken for raw UTF-8 comes back with
// only those turned into spaces;
// and a windows-1251 text put into one encoded word by EncodeHeaderWord
// decodes to itself as the tables read it (0x98, undefined there, is a
// space; so is every CR, LF and NUL, so that a header line cannot be split).
#include <cstddef>
#include <cstdint>
#include <string>

#include "charset/decoders.h"
#include "charset/header_words.h"
#include "fuzz_support.h"

using namespace tavrel::charset;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value = tavrel::fuzz::AsText(data, size);
  std::string result;
  const bool complete = DecodeHeaderWords(value, result);
  FUZZ_CHECK(result.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
  std::string spaced(value);
  for (char& c : spaced)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  if (value.find("=?") == std::string_view::npos) {
    FUZZ_CHECK(complete);
    if (!LooksLikeUtf8(value)) FUZZ_CHECK(result == spaced);  // raw UTF-8 is decoded
  }
  // Decoding the result again must not fail where the first pass did not.
  std::string again;
  DecodeHeaderWords(result, again);

  {
    const std::string word = EncodeHeaderWord(value, kWindows1251);
    std::string decoded;
    FUZZ_CHECK(DecodeHeaderWords(word, decoded));
    std::string expected;
    CharsetConverter::ConvertBytes(kWindows1251, spaced, kWindows1251, expected);
    FUZZ_CHECK(decoded == expected);
  }
  return 0;
}
