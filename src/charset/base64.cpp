// Base64 (RFC 2045): single-line and 57-byte-line encoding, and a streaming
// decoder that skips characters outside the alphabet and lets a group span
// pieces or lines. Bad input never fails; it decodes what is valid.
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
void FlushPartial(std::uint32_t bits, int count, std::string& out) {
  if (count == 2) {
    out.push_back(static_cast<char>(bits >> 4));
  } else if (count == 3) {
    out.push_back(static_cast<char>(bits >> 10));
    out.push_back(static_cast<char>(bits >> 2));
  }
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
  out.reserve(out.size() + in.size() / 4 * 3 + 3);
  for (unsigned char c : in) {
    const std::uint8_t v = kValues[c];
    if (v < 64) {
      bits = (bits << 6) | v;
      if (++count == 4) {
        out.push_back(static_cast<char>(bits >> 16));
        out.push_back(static_cast<char>(bits >> 8));
        out.push_back(static_cast<char>(bits));
        bits = 0;
        count = 0;
      }
    } else if (v == kPad) {
      FlushPartial(bits, count, out);  // "=" ends the group, adds nothing
      bits = 0;
      count = 0;
    }
  }
}

void Base64Decoder::Finish(std::string& out) {
  FlushPartial(bits, count, out);
  Reset();
}

void Base64Decoder::Reset() {
  bits = 0;
  count = 0;
}

}  // namespace tavrel::charset
