// Base64 (RFC 2045): single-line and 57-byte-line encoding, and a streaming
// decoder that skips characters outside the alphabet, lets a group span
// pieces or lines and stops at the padding. Bad input never fails; it
// decodes what is valid.
#include <array>
#include <cstdint>
#include <cstring>

#include "charset/codecs.h"
#include "charset/decoders.h"
#include "charset/detail/limits.h"

namespace tavrel::charset {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;
constexpr std::uint8_t kPad = 0xFE;

constexpr std::array<std::uint8_t, 256> BuildValues() {
  std::array<std::uint8_t, 256> values{};
  for (auto& v : values) v = kInvalid;
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  values['='] = kPad;
  return values;
}
constexpr auto kValues = BuildValues();

// A whole group in one step: each position's value already shifted into
// place, and a bit outside the 24 that marks a character not in the alphabet.
constexpr std::uint32_t kGroupBad = 1u << 24;
constexpr std::array<std::uint32_t, 256> BuildGroup(int shift) {
  std::array<std::uint32_t, 256> group{};
  for (int c = 0; c < 256; ++c)
    group[c] = kValues[c] < 64 ? static_cast<std::uint32_t>(kValues[c]) << shift : kGroupBad;
  return group;
}
constexpr auto kGroup0 = BuildGroup(18);
constexpr auto kGroup1 = BuildGroup(12);
constexpr auto kGroup2 = BuildGroup(6);
constexpr auto kGroup3 = BuildGroup(0);

// Each 12-bit half of a group straight to its two characters: one lookup
// per half instead of one per character.
constexpr std::array<char, 8192> BuildPairs() {
  std::array<char, 8192> pairs{};
  for (int v = 0; v < 4096; ++v) {
    pairs[2 * v] = kAlphabet[v >> 6];
    pairs[2 * v + 1] = kAlphabet[v & 63];
  }
  return pairs;
}
constexpr auto kPairs = BuildPairs();

constexpr std::size_t EncodedSize(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

// Writes exactly EncodedSize(n) characters from w on; returns the end.
char* EncodeInto(const unsigned char* p, std::size_t n, char* w) {
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    std::memcpy(w, &kPairs[2 * (v >> 12)], 2);
    std::memcpy(w + 2, &kPairs[2 * (v & 0xFFF)], 2);
    w += 4;
  }
  if (n - i == 1) {
    const std::uint32_t v = p[i] << 16;
    *w++ = kAlphabet[v >> 18];
    *w++ = kAlphabet[(v >> 12) & 63];
    *w++ = '=';
    *w++ = '=';
  } else if (n - i == 2) {
    const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
    *w++ = kAlphabet[v >> 18];
    *w++ = kAlphabet[(v >> 12) & 63];
    *w++ = kAlphabet[(v >> 6) & 63];
    *w++ = '=';
  }
  return w;
}

const unsigned char* AsBytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Bytes of a group cut short: 2 values give 1 byte, 3 give 2, 1 gives none.
char* FlushPartial(std::uint32_t bits, int count, char* w) {
  if (count == 2) {
    *w++ = static_cast<char>(bits >> 4);
  } else if (count == 3) {
    *w++ = static_cast<char>(bits >> 10);
    *w++ = static_cast<char>(bits >> 2);
  }
  return w;
}

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
  std::string out(EncodedSize(bytes.size()), '\0');
  EncodeInto(AsBytes(bytes), bytes.size(), out.data());
  return out;
}

std::string EncodeBase64Lines(std::string_view bytes) {
  const std::size_t piece = detail::kBase64PieceBytes;
  const std::size_t whole = bytes.size() / piece;
  const std::size_t rest = bytes.size() % piece;
  std::string out(whole * (EncodedSize(piece) + 2) + (rest ? EncodedSize(rest) + 2 : 0), '\0');
  char* w = out.data();
  for (std::size_t i = 0; i < bytes.size(); i += piece) {
    const std::size_t n = bytes.size() - i < piece ? bytes.size() - i : piece;
    w = EncodeInto(AsBytes(bytes) + i, n, w);
    *w++ = '\r';
    *w++ = '\n';
  }
  return out;
}

std::string DecodeBase64(std::string_view text) {
  std::string out;
  Base64Decoder decoder;
  decoder.Feed(text, out);
  decoder.Finish(out);
  return out;
}

void Base64Decoder::Feed(std::string_view in, std::string& out) {
  if (ended || in.empty()) return;
  // State in locals and output through a pointer: the compiler keeps both in
  // registers, where member updates and push_back would go through memory.
  const std::size_t base = out.size();
  out.resize(base + (in.size() + static_cast<std::size_t>(count)) / 4 * 3 + 3);
  char* w = out.data() + base;
  const unsigned char* p = AsBytes(in);
  const unsigned char* const end = p + in.size();
  std::uint32_t held = bits;
  int have = count;
  while (p < end) {
    if (have == 0) {
      // Whole groups of four alphabet characters, the body of every line.
      while (end - p >= 4) {
        const std::uint32_t v = kGroup0[p[0]] | kGroup1[p[1]] | kGroup2[p[2]] | kGroup3[p[3]];
        if (v & kGroupBad) break;
        w[0] = static_cast<char>(v >> 16);
        w[1] = static_cast<char>(v >> 8);
        w[2] = static_cast<char>(v);
        w += 3;
        p += 4;
      }
      if (p == end) break;
    }
    const std::uint8_t v = kValues[*p++];
    if (v < 64) {
      held = (held << 6) | v;
      if (++have == 4) {
        w[0] = static_cast<char>(held >> 16);
        w[1] = static_cast<char>(held >> 8);
        w[2] = static_cast<char>(held);
        w += 3;
        held = 0;
        have = 0;
      }
    } else if (v == kPad) {
      // The padding ends the data (RFC 2045, 6.8): whatever follows in the
      // part, such as an epilogue let in by a broken close delimiter, is not
      // base64 of this body.
      w = FlushPartial(held, have, w);
      held = 0;
      have = 0;
      ended = true;
      break;
    }
  }
  bits = held;
  count = have;
  out.resize(static_cast<std::size_t>(w - out.data()));
}

void Base64Decoder::Finish(std::string& out) {
  char tail[2];
  out.append(tail, static_cast<std::size_t>(FlushPartial(bits, count, tail) - tail));
  Reset();
}

void Base64Decoder::Reset() {
  bits = 0;
  count = 0;
  ended = false;
}

}  // namespace tavrel::charset
