// CharsetFromName over any text, and the table conversions of the code it
// finds: a code is always 0..7, a name we write reads back as its own code,
// and a byte-by-byte conversion keeps the length.
#include <cstddef>
#include <cstdint>
#include <string>

#include "charset/charset.h"
#include "fuzz_support.h"

using namespace tavrel::charset;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tavrel::fuzz::AsText(data, size);
  const CharsetCode code = CharsetFromName(text);
  FUZZ_CHECK(code >= 0 && code <= 7);
  FUZZ_CHECK(CharsetFromName(CharsetName(code)) == code);

  for (CharsetCode to = 0; to <= 7; ++to) {
    std::string bytes;
    const bool converted = CharsetConverter::ConvertBytes(code, text, to, bytes);
    FUZZ_CHECK(converted == (code != kUtf7 && to != kUtf7));
    if (converted) FUZZ_CHECK(bytes.size() == text.size());
  }
  std::u16string units;
  const std::size_t n = CharsetConverter::BytesToUcs2(code, text, units);
  FUZZ_CHECK(n == units.size());
  std::string back;
  CharsetConverter::Ucs2ToBytes(code, units, back);
  return 0;
}
