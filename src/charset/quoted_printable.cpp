// Quoted-printable (RFC 2045) decoding: a streaming decoder that holds an
// "=" cut from its two following bytes. An "=" that starts no valid escape
// or soft break is dropped. The encoder is in quoted_printable_encode.cpp.
#include <array>
#include <cstring>

#include "charset/codecs.h"
#include "charset/decoders.h"

namespace tavrel::charset {
namespace {

constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

constexpr std::array<signed char, 256> BuildHexValues() {
  std::array<signed char, 256> values{};
  for (int c = 0; c < 256; ++c)
    values[c] = static_cast<signed char>(HexValue(static_cast<char>(c)));
  return values;
}
constexpr auto kHexValues = BuildHexValues();

int Hex(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

}  // namespace

std::string DecodeQuotedPrintable(std::string_view text) {
  std::string out;
  QuotedPrintableDecoder decoder;
  decoder.Feed(text, out);
  decoder.Finish(out);
  return out;
}

void QuotedPrintableDecoder::Feed(std::string_view in, std::string& out) {
  // Output never outgrows the input plus the two bytes an "=" may hold.
  const std::size_t base = out.size();
  out.resize(base + in.size() + 2);
  char* w = out.data() + base;
  const char* p = in.data();
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    if (inEscape) {
      w = EscapeByte(p[i++], w);
      continue;
    }
    if (p[i] != '=') {
      const void* eq = std::memchr(p + i, '=', n - i);
      const std::size_t end = eq ? static_cast<const char*>(eq) - p : n;
      std::memcpy(w, p + i, end - i);
      w += end - i;
      i = end;
      if (i == n) break;
    }
    if (i + 2 < n) {
      // The whole escape is in this piece: settled here, no state kept.
      const char first = p[i + 1];
      const char second = p[i + 2];
      const int hi = Hex(first);
      const int lo = Hex(second);
      if (hi >= 0 && lo >= 0) {
        *w++ = static_cast<char>(hi * 16 + lo);
        i += 3;
      } else if (first == '\r' && second == '\n') {
        i += 3;  // soft line break
      } else {
        ++i;  // not an escape: the "=" goes, both bytes are read again as text
      }
      continue;
    }
    inEscape = true;
    tailSize = 0;
    ++i;
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

// One byte after an "=" cut from what follows it.
char* QuotedPrintableDecoder::EscapeByte(char c, char* w) {
  if (tailSize == 0) {
    tail[0] = c;
    tailSize = 1;
    return w;
  }
  const char first = tail[0];
  inEscape = false;
  tailSize = 0;
  if (first == '\r' && c == '\n') return w;  // soft line break
  const int hi = Hex(first);
  const int lo = Hex(c);
  if (hi >= 0 && lo >= 0) {
    *w++ = static_cast<char>(hi * 16 + lo);
    return w;
  }
  // Not an escape: drop the "=" and read both bytes again as text, since
  // either may itself start an escape.
  for (const char again : {first, c}) {
    if (inEscape) {
      w = EscapeByte(again, w);  // only ever holds the byte: no deeper call
    } else if (again == '=') {
      inEscape = true;
    } else {
      *w++ = again;
    }
  }
  return w;
}

void QuotedPrintableDecoder::Finish(std::string& out) {
  // An "=" with fewer than two bytes after it at the end is dropped.
  for (int round = 0; round < 2 && inEscape; ++round) {
    const char held[1] = {tail[0]};
    const bool hasHeld = tailSize == 1;
    inEscape = false;
    tailSize = 0;
    if (hasHeld) Feed(std::string_view(held, 1), out);
  }
  Reset();
}

void QuotedPrintableDecoder::Reset() {
  tailSize = 0;
  inEscape = false;
}

}  // namespace tavrel::charset
