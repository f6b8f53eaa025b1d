// UTF-8 to and from UCS-2. The decoder validates every sequence: a bad or
// truncated one gives U+FFFD for each bad byte without swallowing the byte
// after it; a character above U+FFFF gives one U+FFFD. It never reads past
// the end, and holds a sequence cut between pieces until the next piece.
#include "charset/codecs.h"
#include "charset/decoders.h"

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

// Decodes from p[0] on; stops at an incomplete but so far valid sequence at
// the end unless final, or once position reaches stopAt. Returns the position.
std::size_t DecodeSome(const unsigned char* p, std::size_t n, std::size_t stopAt, bool final,
                       std::u16string& out) {
  std::size_t i = 0;
  while (i < n && i < stopAt) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    const Lead lead = LeadOf(b);
    if (lead.length == 0) {
      out.push_back(kReplacement);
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
      out.push_back(kReplacement);  // the lead alone; what follows is read again
      ++i;
      continue;
    }
    if (lead.length == 2) {
      out.push_back(static_cast<char16_t>(((b & 0x1F) << 6) | (p[i + 1] & 0x3F)));
    } else if (lead.length == 3) {
      out.push_back(static_cast<char16_t>(((b & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) |
                                          (p[i + 2] & 0x3F)));
    } else {
      out.push_back(kReplacement);  // beyond UCS-2
    }
    i += lead.length;
  }
  return i;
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
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t n = in.size();
  out.reserve(out.size() + n);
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

void Utf8Decoder::Finish(std::u16string& out) {
  DecodeSome(tail, tailSize, tailSize, true, out);
  Reset();
}

void Utf8Decoder::Reset() { tailSize = 0; }

}  // namespace tavrel::charset
