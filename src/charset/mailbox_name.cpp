/*
 * Converts windows-1251 folder names to their IMAP wire form and back. Both directions walk the
 * input once and pass 16-bit units through a small bit accumulator: the encoder cuts it into 6-bit
 * digits, the decoder gathers digits until a unit is complete. No state outlives a call.
 */
#include "charset/mailbox_name.h"

#include <cstdint>

#include "charset/cp1251.h"

namespace tavrel::charset {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

int ValueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == ',') return 63;
  return -1;
}

bool Printable(unsigned char b) { return b >= 0x20 && b <= 0x7E; }

}  // namespace

std::string EncodeMailboxName(std::string_view cp1251) {
  std::string out;
  std::size_t i = 0;
  while (i < cp1251.size()) {
    const auto b = static_cast<unsigned char>(cp1251[i]);
    if (Printable(b)) {
      out += cp1251[i++];
      if (b == '&') out += '-';
      continue;
    }
    out += '&';
    std::uint32_t bits = 0;
    int count = 0;
    // The run lasts while the characters are not printable ASCII.
    for (; i < cp1251.size() && !Printable(static_cast<unsigned char>(cp1251[i])); ++i) {
      // At most 4 bits wait here, so 16 more always fit. Byte 0xE0 is U+0430: it yields "BD" and
      // leaves 4 zero bits.
      bits = (bits << 16) | Cp1251ToUnicode(static_cast<unsigned char>(cp1251[i]));
      count += 16;
      while (count >= 6) {
        count -= 6;
        out += kAlphabet[(bits >> count) & 63];
      }
      bits &= (1u << count) - 1;
    }
    // Zeros fill the last digit: those 4 bits shift by 2 into "A", giving "&BDA-".
    if (count > 0) out += kAlphabet[(bits << (6 - count)) & 63];
    out += '-';
  }
  return out;
}

// On false, cp1251 holds whatever was decoded before the bad spot.
bool DecodeMailboxName(std::string_view wire, std::string& cp1251) {
  cp1251.clear();
  std::size_t i = 0;
  while (i < wire.size()) {
    const char c = wire[i++];
    if (c != '&') {
      if (!Printable(static_cast<unsigned char>(c))) return false;
      cp1251 += c;
      continue;
    }
    if (i < wire.size() && wire[i] == '-') {
      cp1251 += '&';
      ++i;
      continue;
    }
    std::uint32_t bits = 0;
    int count = 0;
    bool closed = false;
    for (; i < wire.size(); ++i) {
      if (wire[i] == '-') {
        closed = true;
        ++i;
        break;
      }
      const int v = ValueOf(wire[i]);
      if (v < 0) return false;
      bits = (bits << 6) | static_cast<std::uint32_t>(v);
      count += 6;
      if (count >= 16) {
        count -= 16;
        const char32_t unit = (bits >> count) & 0xFFFF;
        bits &= (1u << count) - 1;
        const unsigned char byte = UnicodeToCp1251(unit, 0);
        if (byte == 0 || Printable(byte)) return false;  // ASCII must go as itself
        cp1251 += static_cast<char>(byte);
      }
    }
    // Padding must be under 6 bits and all zero: "BDA" is 18 bits, one unit and 2 zeros. A run cut
    // off before its "-" fails too.
    if (!closed || count >= 6 || bits != 0) return false;
  }
  return true;
}

}  // namespace tavrel::charset
