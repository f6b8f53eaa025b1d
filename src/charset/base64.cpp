// Base64 (RFC 2045): single-line and 57-byte-line encoding, and a streaming
// decoder that skips characters outside the alphabet and lets a group span
// pieces or lines. Bad input never fails; it decodes what is valid.
#include <array>
#include <cstdint>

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

void AppendEncoded(std::string_view bytes, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  if (n - i == 1) {
    const std::uint32_t v = p[i] << 16;
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.append("==");
  } else if (n - i == 2) {
    const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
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
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  AppendEncoded(bytes, out);
  return out;
}

std::string EncodeBase64Lines(std::string_view bytes) {
  const std::size_t piece = detail::kBase64PieceBytes;
  std::string out;
  out.reserve((bytes.size() + piece - 1) / piece * (piece / 3 * 4 + 2));
  for (std::size_t i = 0; i < bytes.size(); i += piece) {
    AppendEncoded(bytes.substr(i, piece), out);
    out.append("\r\n");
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
