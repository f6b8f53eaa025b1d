// UTF-8 to and from UCS-2. The decoder validates every sequence: a bad or
// truncated one gives U+FFFD for each bad byte without swallowing the byte
// after it; a character above U+FFFF gives one U+FFFD. It never reads past
// the end, and holds a sequence cut between pieces until the next piece.
// The windows-1251 form maps each unit as it is decoded, in one pass.
#include <array>
#include <cstdint>
#include <cstring>

#include "charset/codecs.h"
#include "charset/decoders.h"
#include "charset/detail/reverse.h"

namespace tavrel::charset {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Length of the sequence a lead byte starts and the range of its second
// byte; 0 for a byte that cannot lead. Three-byte forms of U+D800..U+DFFF
// are accepted, so any UCS-2 text survives a round trip.
struct Lead {
  int length;
  unsigned char low;
  unsigned char high;
};
Lead LeadOf(unsigned char b) {
  if (b < 0x80) return {1, 0, 0};
  if (b < 0xC2) return {0, 0, 0};
  if (b < 0xE0) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b < 0xF0) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b < 0xF4) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the run of bytes below 0x80 from p on, at most n.
std::size_t AsciiRun(const unsigned char* p, std::size_t n) {
  std::size_t k = 0;
  // Eight bytes at a time while no high bit is set; memcpy keeps it legal
  // at any alignment.
  for (; k + 8 <= n; k += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + k, 8);
    if (word & 0x8080808080808080u) break;
  }
  while (k < n && p[k] < 0x80) ++k;
  return k;
}

// Where decoded units go: UCS-2 as they are, or windows-1251 bytes through
// the reverse table, the same bytes FromUcs2 gives for those units.
struct UnitWriter {
  char16_t* at;
  void Unit(char16_t v) { *at++ = v; }
  void TwoByteUnit(char16_t v) { *at++ = v; }
  void Ascii(const unsigned char* p, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) *at++ = p[k];
  }
};

constexpr bool AsciiMapsToItself() {
  for (int v = 0; v < 0x80; ++v)
    if (detail::ReverseLookup(0, static_cast<char16_t>(v)) != v) return false;
  return true;
}
static_assert(AsciiMapsToItself(), "ASCII runs are copied as they are");

// Every two-byte value straight to its byte, sparing the two-level lookup
// on the common Cyrillic path.
constexpr std::array<std::uint8_t, 0x800> BuildLow1251() {
  std::array<std::uint8_t, 0x800> map{};
  for (int v = 0; v < 0x800; ++v) map[v] = detail::ReverseLookup(0, static_cast<char16_t>(v));
  return map;
}
constexpr auto kLow1251 = BuildLow1251();

struct Cp1251Writer {
  char* at;
  void Unit(char16_t v) {
    *at++ = static_cast<char>(v < 0x800 ? kLow1251[v] : detail::ReverseLookup(0, v));
  }
  void TwoByteUnit(char16_t v) { *at++ = static_cast<char>(kLow1251[v]); }  // v < 0x800
  void Ascii(const unsigned char* p, std::size_t n) {
    std::memcpy(at, p, n);
    at += n;
  }
};

// Decodes from p[0] on; stops at an incomplete but so far valid sequence at
// the end unless final, or once position reaches stopAt. Returns the position.
template <typename Writer>
std::size_t DecodeSome(const unsigned char* p, std::size_t n, std::size_t stopAt, bool final,
                       Writer& out) {
  const std::size_t limit = n < stopAt ? n : stopAt;
  std::size_t i = 0;
  while (i < limit) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      // Single spaces between words are the usual case; a longer run is
      // copied in one go.
      if (i + 1 >= limit || p[i + 1] >= 0x80) {
        out.Unit(b);
        ++i;
        continue;
      }
      const std::size_t run = AsciiRun(p + i, limit - i);
      out.Ascii(p + i, run);
      i += run;
      continue;
    }
    // The common two-byte form, settled without the general checks.
    if (b >= 0xC2 && b < 0xE0 && i + 1 < n && IsContinuation(p[i + 1])) {
      out.TwoByteUnit(static_cast<char16_t>(((b & 0x1F) << 6) | (p[i + 1] & 0x3F)));
      i += 2;
      continue;
    }
    const Lead lead = LeadOf(b);
    if (lead.length == 0) {
      out.Unit(kReplacement);
      ++i;
      continue;
    }
    const std::size_t have = n - i < static_cast<std::size_t>(lead.length) ? n - i : lead.length;
    bool valid = true;
    for (std::size_t k = 1; k < have && valid; ++k) {
      valid = k == 1 ? (p[i + 1] >= lead.low && p[i + 1] <= lead.high) : IsContinuation(p[i + k]);
    }
    if (valid && have < static_cast<std::size_t>(lead.length)) {
      if (!final) return i;  // wait for the rest
      valid = false;
    }
    if (!valid) {
      out.Unit(kReplacement);  // the lead alone; what follows is read again
      ++i;
      continue;
    }
    if (lead.length == 2) {
      out.Unit(static_cast<char16_t>(((b & 0x1F) << 6) | (p[i + 1] & 0x3F)));
    } else if (lead.length == 3) {
      out.Unit(static_cast<char16_t>(((b & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) |
                                     (p[i + 2] & 0x3F)));
    } else {
      out.Unit(kReplacement);  // beyond UCS-2
    }
    i += lead.length;
  }
  return i;
}

// One piece after the held tail. Every byte gives at most one unit, so the
// output never outgrows tail plus piece; the caller sizes it so.
template <typename Writer>
void FeedPiece(unsigned char (&tail)[4], int& tailSize, const unsigned char* p, std::size_t n,
               Writer& out) {
  std::size_t start = 0;
  if (tailSize > 0) {
    // The held sequence plus enough new bytes to settle it (at most 3).
    unsigned char joined[7];
    const std::size_t take = n < 3 ? n : 3;
    for (int k = 0; k < tailSize; ++k) joined[k] = tail[k];
    for (std::size_t k = 0; k < take; ++k) joined[tailSize + k] = p[k];
    const std::size_t total = tailSize + take;
    const std::size_t used = DecodeSome(joined, total, tailSize, false, out);
    if (used < static_cast<std::size_t>(tailSize)) {
      // Still incomplete: every new byte went into the held sequence.
      tailSize = static_cast<int>(total - used);
      for (int k = 0; k < tailSize; ++k) tail[k] = joined[used + k];
      return;
    }
    start = used - tailSize;
    tailSize = 0;
  }
  const std::size_t used = start + DecodeSome(p + start, n - start, n - start, false, out);
  // DecodeSome holds back at most an incomplete sequence, which fits the tail.
  const std::size_t rest = n - used;
  tailSize = static_cast<int>(rest < sizeof tail ? rest : sizeof tail);
  for (int k = 0; k < tailSize; ++k) tail[k] = p[used + k];
}

}  // namespace

std::string EncodeUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size() * 2);
  for (char16_t v : units) {
    if (v == 0) break;
    if (v < 0x80) {
      out.push_back(static_cast<char>(v));
    } else if (v < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (v >> 6)));
      out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (v >> 12)));
      out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    }
  }
  return out;
}

std::u16string DecodeUtf8(std::string_view text) {
  std::u16string out;
  Utf8Decoder decoder;
  decoder.Feed(text, out);
  decoder.Finish(out);
  return out;
}

void Utf8Decoder::Feed(std::string_view in, std::u16string& out) {
  const std::size_t base = out.size();
  out.resize(base + tailSize + in.size());
  UnitWriter writer{out.data() + base};
  FeedPiece(tail, tailSize, reinterpret_cast<const unsigned char*>(in.data()), in.size(), writer);
  out.resize(static_cast<std::size_t>(writer.at - out.data()));
}

void Utf8Decoder::Finish(std::u16string& out) {
  const std::size_t base = out.size();
  out.resize(base + tailSize);
  UnitWriter writer{out.data() + base};
  DecodeSome(tail, tailSize, tailSize, true, writer);
  out.resize(static_cast<std::size_t>(writer.at - out.data()));
  Reset();
}

void Utf8Decoder::FeedCp1251(std::string_view in, std::string& out) {
  const std::size_t base = out.size();
  out.resize(base + tailSize + in.size());
  Cp1251Writer writer{out.data() + base};
  FeedPiece(tail, tailSize, reinterpret_cast<const unsigned char*>(in.data()), in.size(), writer);
  out.resize(static_cast<std::size_t>(writer.at - out.data()));
}

void Utf8Decoder::FinishCp1251(std::string& out) {
  const std::size_t base = out.size();
  out.resize(base + tailSize);
  Cp1251Writer writer{out.data() + base};
  DecodeSome(tail, tailSize, tailSize, true, writer);
  out.resize(static_cast<std::size_t>(writer.at - out.data()));
  Reset();
}

void Utf8Decoder::Reset() { tailSize = 0; }

}  // namespace tavrel::charset

namespace tavrel::charset {
namespace {

// Characters of Russian and English mail: what a real UTF-8 text of this
// component's senders holds, and what the windows-1251, KOI8-R and CP866
// byte pairs that form valid UTF-8 mostly do not give (Latin Extended,
// historic Cyrillic, Coptic, NKo, Samaritan, Braille, CJK...).
// Kana, Hangul and the CJK ideographs also occur in file names sent from
// there; but CP866 words such as "чай" are valid UTF-8 for one ideograph,
// so these need company: two of them, or one character of the first kind.
bool EastAsian(char32_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xFF01 && c <= 0xFF9F);
}

bool Plausible(char32_t c) {
  if (c >= 0xC0 && c <= 0xFF) return true;  // Latin-1 letters, × and ÷
  switch (c) {
    case 0xA0: case 0xA9: case 0xAB: case 0xAE: case 0xB0: case 0xB1: case 0xB7: case 0xBB:
    case 0x2030: case 0x2039: case 0x203A: case 0x20AC: case 0x20BD: case 0x2116: case 0x2122:
    case 0x2212: case 0x200D: case 0xFE0F: case 0xFEFF:
      return true;
    default:
      break;
  }
  return (c >= 0x400 && c <= 0x45F) || c == 0x490 || c == 0x491 ||  // Russian, Ukrainian
         (c >= 0x2010 && c <= 0x2027) ||                            // dashes, quotes, "…"
         (c >= 0x2190 && c <= 0x2195) ||                            // arrows
         (c >= 0x2600 && c <= 0x27BF) ||                            // symbols, dingbats
         (c >= 0x1F300 && c <= 0x1FAFF);                            // emoji
}

}  // namespace

void Utf8Guess::Feed(std::string_view in) {
  for (const char ch : in) {
    if (refuted) return;
    const unsigned char b = static_cast<unsigned char>(ch);
    if (need == 0) {
      if (b < 0x80) continue;
      const Lead lead = LeadOf(b);
      if (lead.length == 0) {
        refuted = true;
        return;
      }
      need = lead.length - 1;
      code = b & (0x7F >> lead.length);
      low = lead.low;
      high = lead.high;
      continue;
    }
    if (b < low || b > high) {
      refuted = true;
      return;
    }
    code = (code << 6) | (b & 0x3F);
    low = 0x80;
    high = 0xBF;
    if (--need == 0) {
      if (EastAsian(code)) {
        ++eastAsian;
      } else if (Plausible(code)) {
        ++common;
      } else {
        refuted = true;
      }
    }
  }
}

void Utf8Guess::Reset() { *this = Utf8Guess(); }

bool LooksLikeUtf8(std::string_view text) {
  Utf8Guess guess;
  guess.Feed(text);
  return guess.IsUtf8();
}

}  // namespace tavrel::charset
