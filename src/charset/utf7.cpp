// UTF-7 (RFC 2152) to and from UCS-2. The encoder puts every character
// outside its direct set into a base64 run and always closes a run with
// "-". The decoder ends a run at the first byte outside the base64
// alphabet, absorbs a "-" there, reads "+-" as "+", and drops leftover bits.
#include <array>
#include <cstdint>

#include "charset/codecs.h"
#include "charset/decoders.h"

namespace tavrel::charset {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kDirect =
    "'(),-./:?ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789\r\n";

constexpr std::array<std::int8_t, 256> BuildValues() {
  std::array<std::int8_t, 256> values{};
  for (auto& v : values) v = -1;
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}
constexpr auto kValues = BuildValues();

constexpr std::array<bool, 256> BuildDirect() {
  std::array<bool, 256> direct{};
  for (char c : kDirect) direct[static_cast<unsigned char>(c)] = true;
  return direct;
}
constexpr auto kIsDirect = BuildDirect();

void CloseRun(std::string& pending, std::string& out) {
  out.push_back('+');
  std::string run = EncodeBase64(pending);
  while (!run.empty() && run.back() == '=') run.pop_back();
  out.append(run);
  out.push_back('-');
  pending.clear();
}

}  // namespace

std::string EncodeUtf7(std::u16string_view units) {
  std::string out;
  std::string pending;  // bytes of the open run, high byte first
  bool open = false;
  for (char16_t v : units) {
    if (v == 0) break;
    if (v < 0x100 && kIsDirect[v]) {
      if (open) CloseRun(pending, out);
      open = false;
      out.push_back(static_cast<char>(v));
    } else {
      pending.push_back(static_cast<char>(v >> 8));
      pending.push_back(static_cast<char>(v & 0xFF));
      open = true;
    }
  }
  if (open) CloseRun(pending, out);
  return out;
}

bool DecodeUtf7(std::string_view text, std::u16string& units) {
  Utf7Decoder decoder;
  decoder.Feed(text, units);
  return decoder.Finish(units);
}

void Utf7Decoder::Feed(std::string_view in, std::u16string& out) {
  out.reserve(out.size() + in.size());
  for (unsigned char c : in) {
    if (inRun) {
      const int v = kValues[c];
      if (v >= 0) {
        runEmpty = false;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        bitCount += 6;
        if (bitCount >= 16) {
          bitCount -= 16;
          out.push_back(static_cast<char16_t>(bits >> bitCount));
          bits &= (1u << bitCount) - 1;
        }
        continue;
      }
      const bool wasEmpty = runEmpty;
      inRun = false;
      bits = 0;
      bitCount = 0;
      if (c == '-') {
        if (wasEmpty) out.push_back(u'+');
        continue;
      }
    }
    if (c == '+') {
      inRun = true;
      runEmpty = true;
    } else {
      out.push_back(c);
    }
  }
}

bool Utf7Decoder::Finish(std::u16string& out) {
  (void)out;  // leftover bits of a run are padding, never a character
  const bool closed = !inRun;
  Reset();
  return closed;
}

void Utf7Decoder::Reset() {
  bits = 0;
  bitCount = 0;
  inRun = false;
  runEmpty = false;
}

}  // namespace tavrel::charset
