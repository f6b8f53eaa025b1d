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

void Latin10ToUcs2(std::string_view bytes, std::u16string& units) {
  // Where ISO-8859-16 leaves ISO-8859-1, whose bytes are their code points.
  static constexpr struct {
    unsigned char byte;
    char16_t unit;
  } kDifferences[] = {
      {0xA1, 0x0104}, {0xA2, 0x0105}, {0xA3, 0x0141}, {0xA4, 0x20AC}, {0xA5, 0x201E},
      {0xA6, 0x0160}, {0xA8, 0x0161}, {0xAA, 0x0218}, {0xAC, 0x0179}, {0xAE, 0x017A},
      {0xAF, 0x017B}, {0xB2, 0x010C}, {0xB3, 0x0142}, {0xB4, 0x017D}, {0xB5, 0x201D},
      {0xB8, 0x017E}, {0xB9, 0x010D}, {0xBA, 0x0219}, {0xBC, 0x0152}, {0xBD, 0x0153},
      {0xBE, 0x0178}, {0xBF, 0x017C}, {0xC3, 0x0102}, {0xC5, 0x0106}, {0xD0, 0x0110},
      {0xD1, 0x0143}, {0xD5, 0x0150}, {0xD7, 0x015A}, {0xD8, 0x0170}, {0xDD, 0x0118},
      {0xDE, 0x021A}, {0xE3, 0x0103}, {0xE5, 0x0107}, {0xF0, 0x0111}, {0xF1, 0x0144},
      {0xF5, 0x0151}, {0xF7, 0x015B}, {0xF8, 0x0171}, {0xFD, 0x0119}, {0xFE, 0x021B},
  };
  for (const char c : bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    char16_t unit = b;
    for (const auto& d : kDifferences) {
      if (d.byte == b) unit = d.unit;
    }
    units.push_back(unit);
  }
}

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

std::string Iso2022JpToShiftJis(std::string_view in, std::string& shift, std::string& rest) {
  enum class Set { kAscii, kJis0208, kJis0212, kKatakana };
  auto setOf = [](const std::string& escape) {
    if (escape == "\x1B$@" || escape == "\x1B$B") return Set::kJis0208;
    if (escape == "\x1B$(D") return Set::kJis0212;
    if (escape == "\x1B(I") return Set::kKatakana;
    return Set::kAscii;
  };
  std::string out;
  out.reserve(in.size());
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
    i += 2;
    if (set == Set::kJis0212) {  // beyond Shift_JIS, and beyond windows-1251 too
      out += '?';
      continue;
    }
    // The JIS row and cell in Shift_JIS arithmetic; rows 13 and 89-92 land
    // on the NEC and IBM extensions of code page 932.
    const unsigned lead = ((c + 1) >> 1) + (c <= 0x5E ? 0x70 : 0xB0);
    unsigned trail = second + ((c & 1) ? 0x1F : 0x7E);
    if ((c & 1) && trail >= 0x7F) ++trail;
    out += static_cast<char>(lead);
    out += static_cast<char>(trail);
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
