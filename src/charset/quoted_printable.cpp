// Quoted-printable (RFC 2045) decoding: a streaming decoder that holds an
// "=" cut from the bytes that settle it. An "=" that starts no escape and no
// soft break (padding allowed before its CR LF) is kept as it is, as RFC 2045
// 6.7 advises: a careless mailer's unencoded URL keeps its "?a=b&c=d". The
// encoder is in quoted_printable_encode.cpp.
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

namespace {

bool IsPadding(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void QuotedPrintableDecoder::Feed(std::string_view in, std::string& out) {
  // Output never outgrows the input plus what an "=" may hold.
  const std::size_t base = out.size();
  out.resize(base + in.size() + static_cast<std::size_t>(heldSize));
  char* w = out.data() + base;
  const char* p = in.data();
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    if (heldSize > 0) {
      w = HeldByte(p[i++], w);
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
    if (i + 2 < n && !IsPadding(p[i + 1])) {
      // The whole escape is in this piece: settled here, no state kept.
      const int hi = Hex(p[i + 1]);
      const int lo = Hex(p[i + 2]);
      if (hi >= 0 && lo >= 0) {
        *w++ = static_cast<char>(hi * 16 + lo);
        i += 3;
      } else if (p[i + 1] == '\r' && p[i + 2] == '\n') {
        i += 3;  // soft line break
      } else {
        *w++ = '=';  // starts nothing: kept, and what follows is read as text
        ++i;
      }
      continue;
    }
    held[0] = '=';
    heldSize = 1;
    ++i;
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

// One byte after a held "=" (and the hex digit, padding or CR after it).
char* QuotedPrintableDecoder::HeldByte(char c, char* w) {
  const char last = held[heldSize - 1];
  if (heldSize == 2 && Hex(last) >= 0) {
    if (Hex(c) >= 0) {
      *w++ = static_cast<char>(Hex(last) * 16 + Hex(c));
      heldSize = 0;
      return w;
    }
  } else if (last == '\r') {
    if (c == '\n') {  // soft line break, with any padding before it
      heldSize = 0;
      return w;
    }
  } else if (c == '\r' || IsPadding(c) || (heldSize == 1 && Hex(c) >= 0)) {
    if (heldSize < static_cast<int>(sizeof held)) {
      held[heldSize++] = c;
      return w;
    }
  }
  // No escape and no soft break: the held bytes are text as they stand, and
  // this byte is read again, since it may start an escape itself.
  std::memcpy(w, held, static_cast<std::size_t>(heldSize));
  w += heldSize;
  heldSize = 0;
  if (c == '=') {
    held[0] = '=';
    heldSize = 1;
  } else {
    *w++ = c;
  }
  return w;
}

void QuotedPrintableDecoder::Finish(std::string& out) {
  out.append(held, static_cast<std::size_t>(heldSize));  // an "=" cut by the end stays
  Reset();
}

void QuotedPrintableDecoder::Reset() { heldSize = 0; }

}  // namespace tavrel::charset
