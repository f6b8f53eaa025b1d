// Compile-time reverse tables and byte-to-byte maps over the constant
// tables. Each answers exactly as a linear first-match search would.
#pragma once

#include <array>
#include <cstdint>

#include "charset/charset.h"
#include "charset/detail/tables.h"

namespace tavrel::charset::detail {

// Tables 0..4, plus index 5 standing for UCS-2 (code 7), which has none.
inline constexpr int kUcs2Index = 5;
inline constexpr int kIndexCount = 6;

constexpr int TableIndex(CharsetCode code) {
  switch (code) {
    case kKoi8R: return 1;
    case kIso88595: return 2;
    case kCp866: return 3;
    case kMacCyrillic: return 4;
    case kUcs2: return kUcs2Index;
    default: return 0;
  }
}

inline constexpr std::array<const CharsetTable*, 5> kTables = {
    &kWindows1251Table, &kKoi8RTable, &kIso88595Table, &kCp866Table, &kMacCyrillicTable};

// Two-level map: high byte of the value -> page, low byte -> table byte.
// A page entry of 0 means "not in the table" (U+0000 is handled apart).
inline constexpr int kMaxPages = 12;
struct ReverseTable {
  std::array<std::uint8_t, 256> pageOf{};  // page number + 1, 0 = none
  std::array<std::array<std::uint8_t, 256>, kMaxPages> pages{};
};

constexpr ReverseTable BuildReverse(const CharsetTable& table) {
  ReverseTable r{};
  int used = 0;
  for (int b = 1; b < 256; ++b) {
    const int hi = table[b] >> 8;
    if (r.pageOf[hi] == 0) {
      if (used == kMaxPages) throw "too many pages";  // compile-time error only
      r.pageOf[hi] = static_cast<std::uint8_t>(++used);
    }
    auto& slot = r.pages[r.pageOf[hi] - 1][table[b] & 0xFF];
    if (slot == 0) slot = static_cast<std::uint8_t>(b);  // the first match wins
  }
  return r;
}

inline constexpr std::array<ReverseTable, 5> kReverse = {
    BuildReverse(kWindows1251Table), BuildReverse(kKoi8RTable), BuildReverse(kIso88595Table),
    BuildReverse(kCp866Table), BuildReverse(kMacCyrillicTable)};

constexpr std::uint8_t ReverseLookup(int index, char16_t value) {
  if (value == 0) return 0;
  if (index == kUcs2Index) return 0x20;
  const ReverseTable& r = kReverse[index];
  const int page = r.pageOf[value >> 8];
  if (page == 0) return 0x20;
  const std::uint8_t b = r.pages[page - 1][value & 0xFF];
  return b == 0 ? 0x20 : b;
}

constexpr char16_t ForwardLookup(int index, unsigned char byte) {
  return index == kUcs2Index ? u' ' : (*kTables[index])[byte];
}

// Byte of one charset straight to the byte of another.
using ByteMap = std::array<std::uint8_t, 256>;
constexpr std::array<std::array<ByteMap, kIndexCount>, kIndexCount> BuildByteMaps() {
  std::array<std::array<ByteMap, kIndexCount>, kIndexCount> maps{};
  for (int from = 0; from < kIndexCount; ++from)
    for (int to = 0; to < kIndexCount; ++to)
      for (int b = 0; b < 256; ++b)
        maps[from][to][b] = ReverseLookup(to, ForwardLookup(from, static_cast<unsigned char>(b)));
  return maps;
}
inline constexpr auto kByteMaps = BuildByteMaps();

}  // namespace tavrel::charset::detail
