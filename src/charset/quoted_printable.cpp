// Quoted-printable (RFC 2045): the encoder with its byte-counted soft breaks,
// and a streaming decoder that holds an "=" cut from its two following
// bytes. An "=" that starts no valid escape or soft break is dropped.
#include <cstring>

#include "charset/codecs.h"
#include "charset/decoders.h"
#include "charset/detail/limits.h"

namespace tavrel::charset {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string EncodeQuotedPrintable(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8 + 16);
  int counter = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char x = static_cast<unsigned char>(bytes[i]);
    ++counter;
    // Only CR LF pairs are line ends; a lone CR or LF (UCS-2 text is full of
    // them) would be rewritten by the transport, so it is escaped.
    const bool pairCr = x == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
    const bool pairLf = x == '\n' && i > 0 && bytes[i - 1] == '\r';
    if (pairCr || pairLf || (x >= 0x20 && x <= 0x7E && x != '=')) {
      out.push_back(static_cast<char>(x));
      if (pairCr) counter = 0;
    } else {
      out.push_back('=');
      out.push_back(kHex[x >> 4]);
      out.push_back(kHex[x & 15]);
    }
    if (counter > detail::kQuotedPrintableLineBytes) {
      out.append("=\r\n");
      counter = 0;
    }
  }
  return out;
}

std::string DecodeQuotedPrintable(std::string_view text) {
  std::string out;
  QuotedPrintableDecoder decoder;
  decoder.Feed(text, out);
  decoder.Finish(out);
  return out;
}

void QuotedPrintableDecoder::Feed(std::string_view in, std::string& out) {
  out.reserve(out.size() + in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    if (!inEscape) {
      const void* eq = std::memchr(in.data() + i, '=', in.size() - i);
      const std::size_t end = eq ? static_cast<const char*>(eq) - in.data() : in.size();
      out.append(in.data() + i, end - i);
      i = end;
      if (i < in.size()) {
        inEscape = true;
        tailSize = 0;
        ++i;
      }
      continue;
    }
    const char c = in[i++];
    if (tailSize == 0) {
      tail[0] = c;
      tailSize = 1;
      continue;
    }
    const char first = tail[0];
    inEscape = false;
    tailSize = 0;
    if (first == '\r' && c == '\n') continue;  // soft line break
    const int hi = HexValue(first);
    const int lo = HexValue(c);
    if (hi >= 0 && lo >= 0) {
      out.push_back(static_cast<char>(hi * 16 + lo));
      continue;
    }
    // Not an escape: drop the "=" and read both bytes again as text, since
    // either may itself start an escape.
    const char again[2] = {first, c};
    Feed(std::string_view(again, 2), out);
  }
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
