// The UTF-8, UTF-7 and whole-text decoders fed in pieces. The output must not
// depend on where the input was cut, the one-shot forms must agree with the
// streaming ones, and UCS-2 text must survive encoding and decoding.
// Input: one byte choosing the cutting, then the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "charset/charset.h"
#include "charset/codecs.h"
#include "charset/decoders.h"
#include "fuzz_support.h"

using namespace tavrel::charset;
using tavrel::fuzz::Pieces;

namespace {

void CheckUtf8(std::string_view text, std::uint32_t seed) {
  std::u16string whole;
  Utf8Decoder decoder;
  decoder.Feed(text, whole);
  decoder.Finish(whole);
  FUZZ_CHECK(whole == DecodeUtf8(text));
  std::u16string cut;
  decoder.Reset();
  for (std::string_view piece : Pieces(text, seed, 5)) decoder.Feed(piece, cut);
  decoder.Finish(cut);
  FUZZ_CHECK(cut == whole);
}

void CheckUtf7(std::string_view text, std::uint32_t seed) {
  std::u16string whole;
  Utf7Decoder decoder;
  decoder.Feed(text, whole);
  const bool closed = decoder.Finish(whole);
  std::u16string once;
  FUZZ_CHECK(DecodeUtf7(text, once) == closed);
  FUZZ_CHECK(once == whole);
  std::u16string cut;
  decoder.Reset();
  for (std::string_view piece : Pieces(text, seed, 5)) decoder.Feed(piece, cut);
  FUZZ_CHECK(decoder.Finish(cut) == closed);
  FUZZ_CHECK(cut == whole);
}

// The text read as UCS-2 units; a zero unit ends what the encoders take.
void CheckRoundTrips(std::string_view text) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>((static_cast<unsigned char>(text[i]) << 8) |
                                                static_cast<unsigned char>(text[i + 1]));
    if (unit == 0) break;
    units.push_back(unit);
  }
  FUZZ_CHECK(DecodeUtf8(EncodeUtf8(units)) == units);
  std::u16string back;
  FUZZ_CHECK(DecodeUtf7(EncodeUtf7(units), back));
  FUZZ_CHECK(back == units);
}

void CheckTextDecoder(CharsetCode code, std::string_view text, std::uint32_t seed) {
  std::string whole;
  TextDecoder decoder(code);
  decoder.Feed(text, whole);
  decoder.Finish(whole);
  std::string cut;
  decoder.Reset();
  for (std::string_view piece : Pieces(text, seed, 7)) decoder.Feed(piece, cut);
  decoder.Finish(cut);
  FUZZ_CHECK(cut == whole);
}

// With the UTF-8 guess: the same in any pieces, and either the UTF-8
// reading or the label's, as LooksLikeUtf8 judges the whole text.
void CheckGuessingDecoder(CharsetCode code, std::string_view text, std::uint32_t seed) {
  std::string whole;
  TextDecoder decoder(code, nullptr, true);
  decoder.Feed(text, whole);
  decoder.Finish(whole);
  std::string cut;
  for (std::string_view piece : Pieces(text, seed, 7)) decoder.Feed(piece, cut);
  decoder.Finish(cut);
  FUZZ_CHECK(cut == whole);
  std::string expected;
  TextDecoder plain(LooksLikeUtf8(text) ? kUtf8 : code);
  plain.Feed(text, expected);
  plain.Finish(expected);
  FUZZ_CHECK(whole == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint32_t seed = data[0];
  const std::string_view text = tavrel::fuzz::AsText(data + 1, size - 1);
  CheckUtf8(text, seed);
  CheckUtf7(text, seed);
  CheckRoundTrips(text);
  for (CharsetCode code = 0; code <= 7; ++code) CheckTextDecoder(code, text, seed);
  CheckGuessingDecoder(kWindows1251, text, seed);
  CheckGuessingDecoder(kKoi8R, text, seed);
  return 0;
}
