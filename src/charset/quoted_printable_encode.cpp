// Quoted-printable encoding (RFC 2045): encoded lines of at most 76
// characters counting the "=" of a soft break, never broken inside an "=XX"
// escape or inside a UTF-8 sequence, and no bare space before any line end,
// hard or soft; a tab is always escaped. Only CR LF pairs are line ends: a lone CR or LF (UCS-2
// text is full of them) would be rewritten in transport, so it is escaped.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "charset/codecs.h"
#include "charset/detail/limits.h"

namespace tavrel::charset {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Per byte: 1 when it may stand for itself anywhere, 2 for a space (itself
// unless a line end follows), 3 when it is always escaped, a tab included.
enum ByteClass : std::uint8_t { kLiteral = 1, kBlank = 2, kEscaped = 3 };

constexpr std::array<std::uint8_t, 256> BuildClasses() {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    if (c == ' ') {
      classes[c] = kBlank;
    } else if (c >= 0x21 && c <= 0x7E && c != '=') {
      classes[c] = kLiteral;
    } else {
      classes[c] = kEscaped;
    }
  }
  return classes;
}
constexpr auto kClasses = BuildClasses();

// "=XX" of every byte, padded to four so one fixed-size copy writes it.
constexpr std::array<std::array<char, 4>, 256> BuildEscapes() {
  std::array<std::array<char, 4>, 256> escapes{};
  for (int c = 0; c < 256; ++c) escapes[c] = {'=', kHex[c >> 4], kHex[c & 15], 0};
  return escapes;
}
constexpr auto kEscapes = BuildEscapes();

// Per byte: 1 when it is escaped and stands alone whatever follows (no CR,
// which may start a line end, and no UTF-8 lead, whose sequence is kept
// together); 2 for a possible UTF-8 lead, alone unless a continuation byte
// follows; 0 otherwise.
constexpr std::array<std::uint8_t, 256> BuildAlone() {
  std::array<std::uint8_t, 256> alone{};
  for (int c = 0; c < 256; ++c) {
    if (kClasses[c] != kEscaped || c == '\r') continue;
    alone[c] = c >= 0xC2 && c <= 0xF4 ? 2 : 1;
  }
  return alone;
}
constexpr auto kAlone = BuildAlone();

// The length of a well-formed UTF-8 sequence starting at p, or 1. Breaking
// between such bytes is legal but makes readers that decode line by line
// show broken characters; in other charsets the grouping only moves a break.
std::size_t SequenceLength(const unsigned char* p, std::size_t left) {
  const unsigned char lead = p[0];
  std::size_t length = 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (length == 1 || length > left) return 1;
  for (std::size_t k = 1; k < length; ++k)
    if ((p[k] & 0xC0) != 0x80) return 1;
  return length;
}

char* PutEscape(char* o, unsigned char x) {
  std::memcpy(o, kEscapes[x].data(), 3);
  return o + 3;
}

}  // namespace

std::string EncodeQuotedPrintable(std::string_view bytes, bool endWithSoftBreak) {
  constexpr std::size_t kLine = detail::kQuotedPrintableLineChars;  // 76
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();

  // One character's bytes from i: how many, how wide encoded, and the widest
  // line they may end (the last character of a line may take the 76th
  // column; any other leaves it for the "=" of a soft break).
  struct Piece {
    std::size_t length, width, limit;
    bool literal;  // written as itself, byte for byte
  };
  const auto measure = [&](std::size_t i) {
    const unsigned char x = p[i];
    const std::size_t length = x >= 0xC2 ? SequenceLength(p + i, n - i) : 1;
    const std::size_t next = i + length;
    const bool endsLine = next == n ? !endWithSoftBreak
                                    : p[next] == '\r' && next + 1 < n && p[next + 1] == '\n';
    Piece piece{length, 0, endsLine ? kLine : kLine - 1, false};
    const std::uint8_t kind = kClasses[x];
    if (kind == kLiteral || (kind == kBlank && !endsLine && next != n)) {
      piece.width = 1;
      piece.literal = true;
    } else {
      for (std::size_t k = i; k < next; ++k) piece.width += kClasses[p[k]] == kLiteral ? 1 : 3;
    }
    return piece;
  };

  // Written through a pointer into room made ahead: the longest single step
  // is a soft break and a four-byte character escaped (15 characters), the
  // longest run of plain characters one line.
  std::string out(n + n / 4 + 96, '\0');
  char* o = out.data();
  char* end = o + out.size();
  const auto ensure = [&](std::size_t want) {
    if (static_cast<std::size_t>(end - o) >= want) return;
    const std::size_t at = static_cast<std::size_t>(o - out.data());
    out.resize(std::max(out.size() * 2, at + want));
    o = out.data() + at;
    end = out.data() + out.size();
  };
  std::size_t column = 0;  // characters on the current encoded line
  std::size_t i = 0;
  // Each round writes one CR LF pair, a run of plain characters that fits
  // before the 76th column whatever follows, or one character's bytes.
  while (i < n) {
    ensure(kLine + 8);
    const unsigned char x = p[i];
    const std::uint8_t kind = kClasses[x];
    if (kind == kLiteral && column < kLine - 1) {
      const std::size_t stop = std::min(n, i + (kLine - 1 - column));
      std::size_t j = i + 1;
      while (j < stop && kClasses[p[j]] == kLiteral) ++j;
      std::memcpy(o, p + i, j - i);
      o += j - i;
      column += j - i;
      i = j;
      continue;
    }
    if (x == '\r' && i + 1 < n && p[i + 1] == '\n') {
      o[0] = '\r';
      o[1] = '\n';
      o += 2;
      column = 0;
      i += 2;
      continue;
    }
    // A space far enough from the 76th column that whatever follows fits
    // after it, and that ends no line, stays itself.
    if (x == ' ' && column + 1 + 12 <= kLine - 1 && i + 1 < n &&
        !(p[i + 1] == '\r' && i + 2 < n && p[i + 2] == '\n')) {
      *o++ = ' ';
      ++column;
      ++i;
      continue;
    }
    // Escaped bytes that each stand alone (no UTF-8 sequence starts there)
    // and fit before the 76th column.
    if (kind == kEscaped && column + 3 <= kLine - 1) {
      // Locals the compiler keeps in registers: o and i are shared with
      // the lambdas above and would otherwise go through memory.
      const std::size_t start = i;
      const std::size_t stop = std::min(n, i + (kLine - 1 - column) / 3);
      std::size_t j = i;
      char* w = o;
      while (j < stop) {
        const unsigned char y = p[j];
        const std::uint8_t alone = kAlone[y];
        if (alone == 0 || (alone == 2 && j + 1 < n && (p[j + 1] & 0xC0) == 0x80)) break;
        std::memcpy(w, kEscapes[y].data(), 4);  // room for the pad byte is ensured above
        w += 3;
        ++j;
      }
      o = w;
      i = j;
      column += 3 * (i - start);
      if (i != start) continue;
    }
    Piece piece = measure(i);
    bool breakHere = column + piece.width > piece.limit;
    // A space stays itself only when what follows fits after it on the same
    // line (a following space counted as "=20"); otherwise it becomes "=20"
    // where that fits, or goes to the start of the next line, so that no
    // line ends in a bare space.
    if (!breakHere && piece.literal && x == ' ') {
      const bool spaceNext = p[i + 1] == ' ';
      const Piece after = measure(i + 1);
      const std::size_t nextWidth = spaceNext ? 3 : after.width;
      const std::size_t nextLimit = spaceNext ? kLine - 1 : after.limit;
      if (column + 1 + nextWidth > nextLimit) {
        if (column + 3 <= kLine - 1) {
          piece.literal = false;
          piece.width = 3;
        } else {
          breakHere = column > 0;
        }
      }
    }
    if (breakHere) {
      o[0] = '=';
      o[1] = '\r';
      o[2] = '\n';
      o += 3;
      column = 0;
    }
    if (piece.literal) {
      *o++ = static_cast<char>(x);
    } else {
      for (std::size_t k = i; k < i + piece.length; ++k) {
        if (kClasses[p[k]] == kLiteral) *o++ = static_cast<char>(p[k]);
        else o = PutEscape(o, p[k]);
      }
    }
    column += piece.width;
    i += piece.length;
  }
  if (endWithSoftBreak && o != out.data()) *o++ = '=';
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

}  // namespace tavrel::charset
