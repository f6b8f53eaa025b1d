// Domain names to A-labels: each label mapped character by character, then
// checked, then punycoded when it is not ASCII. Every loop runs over a label
// of at most kMaxLabelBytes, or over the domain once.
#include "mime/idn.h"

#include <cstdint>

#include "charset/cp1251.h"
#include "mime/limits.h"

namespace tavrel::mime {
namespace {

// RFC 3492 5: the parameters IDNA uses.
constexpr std::uint32_t kBase = 36;
constexpr std::uint32_t kTMin = 1;
constexpr std::uint32_t kTMax = 26;
constexpr std::uint32_t kSkew = 38;
constexpr std::uint32_t kDamp = 700;
constexpr std::uint32_t kInitialBias = 72;
constexpr std::uint32_t kInitialN = 128;
constexpr std::uint32_t kMaxInt = 0x7FFFFFFF;

std::uint32_t Adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  // Each round divides delta by 35: a few rounds at most.
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

std::uint32_t Threshold(std::uint32_t k, std::uint32_t bias) {
  if (k <= bias) return kTMin;
  if (k >= bias + kTMax) return kTMax;
  return k - bias;
}

char Digit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

std::uint32_t DigitValue(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 26);
  return kBase;
}

bool IsLdh(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// IDNA2008 PVALID among the characters the code page can give after
// mapping: Cyrillic small letters and Greek mu.
bool IsValidLetter(char32_t c) {
  return (c >= 0x0430 && c <= 0x045F) || c == 0x0491 || c == 0x03BC;
}

// UTS-46 for one character of the code page: appends its mapping to label,
// or nothing when it is ignored; false when it is disallowed.
bool MapCharacter(char32_t c, std::u32string& label) {
  if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  if (c >= 0x0410 && c <= 0x042F) c += 0x20;
  if (c >= 0x0400 && c <= 0x040F) c += 0x50;
  if (c == 0x0490) c = 0x0491;
  if (c == 0x00B5) c = 0x03BC;  // micro sign
  if (c == 0x00AD) return true;  // soft hyphen: ignored
  if (c == 0x2116) {  // numero sign
    label += U"no";
    return true;
  }
  if (c == 0x2122) {  // trade mark sign
    label += U"tm";
    return true;
  }
  if (IsLdh(c) || IsValidLetter(c) || c == 0x00B7) {
    label += c;
    return true;
  }
  return false;
}

bool IsAsciiLabel(std::u32string_view label) {
  for (char32_t c : label)
    if (c >= 0x80) return false;
  return true;
}

// The IDNA2008 rules a mapped label must keep (RFC 5891 4.2.3, RFC 5892
// appendix A.3 for the middle dot).
bool IsValidLabel(std::u32string_view label) {
  if (label.empty() || label.front() == '-' || label.back() == '-') return false;
  // An A-label given as it stands keeps its "xn--".
  const bool aLabel = label.size() > 4 && label.substr(0, 4) == U"xn--";
  if (!aLabel && label.size() >= 4 && label[2] == '-' && label[3] == '-') return false;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] != 0x00B7) continue;
    if (i == 0 || i + 1 == label.size() || label[i - 1] != 'l' || label[i + 1] != 'l') return false;
  }
  return true;
}

}  // namespace

bool HasNonAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return true;
  return false;
}

bool PunycodeEncode(std::u32string_view input, std::string& output) {
  if (input.size() > kMaxLabelBytes) return false;
  std::string out;
  for (char32_t c : input)
    if (c < 0x80) out += static_cast<char>(c);
  const std::uint32_t basic = static_cast<std::uint32_t>(out.size());
  std::uint32_t handled = basic;
  if (basic > 0) out += '-';
  std::uint32_t n = kInitialN;
  std::uint32_t delta = 0;
  std::uint32_t bias = kInitialBias;
  // Each round handles every occurrence of the next larger code point.
  while (handled < input.size()) {
    std::uint32_t m = kMaxInt;
    for (char32_t c : input)
      if (c >= n && c < m) m = c;
    if (m - n > (kMaxInt - delta) / (handled + 1)) return false;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : input) {
      if (c < n && ++delta == 0) return false;
      if (c != n) continue;
      std::uint32_t q = delta;
      // Each round writes one digit; q shrinks by at least 35 a time.
      for (std::uint32_t k = kBase;; k += kBase) {
        const std::uint32_t t = Threshold(k, bias);
        if (q < t) break;
        out += Digit(t + (q - t) % (kBase - t));
        q = (q - t) / (kBase - t);
      }
      out += Digit(q);
      bias = Adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  output = std::move(out);
  return true;
}

bool PunycodeDecode(std::string_view input, std::u32string& output) {
  if (input.size() > kMaxLabelBytes) return false;
  std::u32string out;
  const std::size_t dash = input.rfind('-');
  std::size_t in = 0;
  if (dash != std::string_view::npos) {
    for (std::size_t i = 0; i < dash; ++i) {
      if (static_cast<unsigned char>(input[i]) >= 0x80) return false;
      out += static_cast<char32_t>(input[i]);
    }
    in = dash + 1;
  }
  std::uint32_t n = kInitialN;
  std::uint32_t i = 0;
  std::uint32_t bias = kInitialBias;
  // Each round consumes at least one input character.
  while (in < input.size()) {
    const std::uint32_t oldI = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (in >= input.size()) return false;
      const std::uint32_t digit = DigitValue(input[in++]);
      if (digit >= kBase) return false;
      if (digit > (kMaxInt - i) / w) return false;
      i += digit * w;
      const std::uint32_t t = Threshold(k, bias);
      if (digit < t) break;
      if (w > kMaxInt / (kBase - t)) return false;
      w *= kBase - t;
    }
    const std::uint32_t points = static_cast<std::uint32_t>(out.size()) + 1;
    bias = Adapt(i - oldI, points, oldI == 0);
    if (i / points > kMaxInt - n) return false;
    n += i / points;
    i %= points;
    if (n < 0x80 || (n >= 0xD800 && n <= 0xDFFF) || n > 0x10FFFF) return false;
    out.insert(out.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  output = std::move(out);
  return true;
}

bool DomainToAscii(std::string_view domain, std::string& ascii) {
  if (domain.size() > kMaxDomainBytes * 4) return false;  // "№" spells out as two
  std::string out;
  std::size_t start = 0;
  // Each round converts one label.
  for (;;) {
    const std::size_t dot = domain.find('.', start);
    const std::string_view raw =
        domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    std::u32string label;
    for (unsigned char c : raw) {
      if (!MapCharacter(charset::Cp1251ToUnicode(c), label)) return false;
      if (label.size() > kMaxLabelBytes) return false;
    }
    if (!IsValidLabel(label)) return false;
    if (!out.empty() || start > 0) out += '.';
    if (IsAsciiLabel(label)) {
      for (char32_t c : label) out += static_cast<char>(c);
    } else {
      std::string encoded;
      if (!PunycodeEncode(label, encoded) || encoded.size() + 4 > kMaxLabelBytes) return false;
      out += "xn--" + encoded;
    }
    if (out.size() > kMaxDomainBytes) return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  ascii = std::move(out);
  return true;
}

}  // namespace tavrel::mime
