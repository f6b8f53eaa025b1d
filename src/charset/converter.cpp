// CharsetConverter: table conversions between the single-byte sets and
// UCS-2. Unknown codes act as windows-1251; code 5 is refused by the
// guarded forms (false, output untouched); unmappable characters become 0x20.
#include "charset/charset.h"

#include <cstdint>
#include <cstring>

#include "charset/detail/reverse.h"

namespace tavrel::charset {

const CharsetTable* CharsetConverter::TableFor(CharsetCode code) {
  const int index = detail::TableIndex(code);
  return index == detail::kUcs2Index ? nullptr : detail::kTables[index];
}

char16_t CharsetConverter::ByteToUcs2(CharsetCode code, unsigned char byte) {
  return detail::ForwardLookup(detail::TableIndex(code), byte);
}

unsigned char CharsetConverter::Ucs2ToByte(CharsetCode code, char16_t value) {
  return detail::ReverseLookup(detail::TableIndex(code), value);
}

std::size_t CharsetConverter::BytesToUcs2(CharsetCode code, std::string_view text,
                                          std::u16string& units) {
  const int index = detail::TableIndex(code);
  units.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    units[i] = detail::ForwardLookup(index, static_cast<unsigned char>(text[i]));
  return units.size();
}

std::size_t CharsetConverter::Ucs2ToBytes(CharsetCode code, std::u16string_view units,
                                          std::string& bytes) {
  const int index = detail::TableIndex(code);
  bytes.resize(units.size());
  for (std::size_t i = 0; i < units.size(); ++i)
    bytes[i] = static_cast<char>(detail::ReverseLookup(index, units[i]));
  return bytes.size();
}

bool CharsetConverter::ToUcs2(std::string_view text, CharsetCode code, std::u16string& units) {
  if (code == kUtf7) return false;
  BytesToUcs2(code, text, units);
  return true;
}

bool CharsetConverter::FromUcs2(std::u16string_view units, CharsetCode code, std::string& bytes) {
  if (code == kUtf7) return false;
  Ucs2ToBytes(code, units, bytes);
  return true;
}

namespace {

// Four bytes through the map at once: one load and one store per word, and
// the byte positions stay where they were whatever the byte order.
inline std::uint32_t MapWord(const std::uint8_t* map, std::uint32_t w) {
  return std::uint32_t{map[w & 0xFF]} | std::uint32_t{map[(w >> 8) & 0xFF]} << 8 |
         std::uint32_t{map[(w >> 16) & 0xFF]} << 16 | std::uint32_t{map[w >> 24]} << 24;
}

// Plain pointers: a store through the string's own char would make the
// compiler reload its data pointer on every byte.
void MapBytes(const std::uint8_t* map, const unsigned char* in, std::size_t n, unsigned char* out) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint32_t a, b;
    std::memcpy(&a, in + i, 4);
    std::memcpy(&b, in + i + 4, 4);
    a = MapWord(map, a);
    b = MapWord(map, b);
    std::memcpy(out + i, &a, 4);
    std::memcpy(out + i + 4, &b, 4);
  }
  for (; i < n; ++i) out[i] = map[in[i]];
}

}  // namespace

bool CharsetConverter::ConvertBytes(CharsetCode fromCode, std::string_view text,
                                    CharsetCode toCode, std::string& bytes) {
  if (fromCode == kUtf7 || toCode == kUtf7) return false;
  // Table lookup then first-match search, folded into one byte map.
  const auto& map = detail::kByteMaps[detail::TableIndex(fromCode)][detail::TableIndex(toCode)];
  bytes.resize(text.size());
  MapBytes(map.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
           reinterpret_cast<unsigned char*>(bytes.data()));
  return true;
}

}  // namespace tavrel::charset
