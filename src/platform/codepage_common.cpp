// The parts of the code-page decoder both systems share: where a piece may
// be cut without splitting a character, and the factory the charset
// library sees.
#include "platform/codepage.h"

#include "platform/codepage_cut.h"

namespace tavrel::platform {
namespace {

bool In(unsigned char b, unsigned char low, unsigned char high) { return b >= low && b <= high; }

}  // namespace

namespace detail {

std::size_t CharacterLength(unsigned codePage, const unsigned char* p, std::size_t n) {
  const unsigned char b = p[0];
  if (b < 0x80) return 1;
  switch (codePage) {
    case 932:  // Shift_JIS: single-byte katakana A1..DF
      return In(b, 0x81, 0x9F) || In(b, 0xE0, 0xFC) ? 2 : 1;
    case 936:
    case 949:
    case 950:
      return In(b, 0x81, 0xFE) ? 2 : 1;
    case 54936:  // GB18030: a digit second byte makes a four-byte form
      if (!In(b, 0x81, 0xFE)) return 1;
      return n >= 2 && In(p[1], 0x30, 0x39) ? 4 : 2;
    case 20932:  // EUC-JP: SS2 two bytes, SS3 three
      if (b == 0x8E) return 2;
      if (b == 0x8F) return 3;
      return In(b, 0xA1, 0xFE) ? 2 : 1;
    default:
      return 1;
  }
}

}  // namespace detail

namespace {

class System : public charset::ForeignCharsets {
 public:
  std::unique_ptr<charset::ForeignDecoder> Open(unsigned codePage) const override {
    auto decoder = std::make_unique<CodePageDecoder>(codePage);
    if (!decoder->Known()) return nullptr;
    return decoder;
  }
};

}  // namespace

namespace detail {

std::size_t WholeCharacters(unsigned codePage, std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t length = CharacterLength(codePage, p + i, n - i);
    // A GB18030 lead whose second byte has not arrived may start four bytes.
    const bool open = codePage == 54936 && length == 2 && i + 1 >= n;
    if (i + length > n || open) break;
    i += length;
  }
  return i;
}

std::string Iso2022JpToEucJp(std::string_view in, std::string& shift, std::string& rest) {
  enum class Set { kAscii, kJis0208, kJis0212, kKatakana };
  auto setOf = [](const std::string& escape) {
    if (escape == "\x1B$@" || escape == "\x1B$B") return Set::kJis0208;
    if (escape == "\x1B$(D") return Set::kJis0212;
    if (escape == "\x1B(I") return Set::kKatakana;
    return Set::kAscii;
  };
  std::string out;
  out.reserve(in.size() + in.size() / 2);
  rest.clear();
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == 0x1B) {
      std::size_t end = i + 1;  // intermediate bytes, then the final one
      while (end < n && end < i + 3 && in[end] >= 0x20 && in[end] <= 0x2F) ++end;
      if (end >= n) {
        rest.assign(in.substr(i));
        return out;
      }
      const std::string escape(in.substr(i, end + 1 - i));
      if (escape == "\x1B(B" || escape == "\x1B(J") {
        shift.clear();
      } else if (setOf(escape) != Set::kAscii) {
        shift = escape;
      } else {
        out += escape;
      }
      i = end + 1;
      continue;
    }
    const Set set = setOf(shift);
    if (set == Set::kAscii || c < 0x21 || c > 0x7E) {
      out += static_cast<char>(c);  // controls and line ends leave the set in force
      ++i;
      continue;
    }
    if (set == Set::kKatakana) {
      out += '\x8E';
      out += static_cast<char>(c | 0x80);
      ++i;
      continue;
    }
    if (i + 1 >= n) {
      rest.assign(in.substr(i));
      return out;
    }
    const unsigned char second = static_cast<unsigned char>(in[i + 1]);
    if (second < 0x21 || second > 0x7E) {  // half a character: kept as it is
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (set == Set::kJis0212) out += '\x8F';
    out += static_cast<char>(c | 0x80);
    out += static_cast<char>(second | 0x80);
    i += 2;
  }
  return out;
}

}  // namespace detail

namespace {
// At namespace scope: a function-local static's guard would cost the DLL a
// runtime lock that outlives its unload.
const System kSystem;
}  // namespace

const charset::ForeignCharsets& SystemCharsets() { return kSystem; }

}  // namespace tavrel::platform
