// The code-page decoder on Linux: iconv to UTF-16LE under the name glibc
// knows for the Windows code page. iconv keeps shift states itself and
// reports a character cut at the end of a piece, which is held; a converter
// that composes characters (windows-1258) gives its last one only when
// flushed. iso-2022-jp goes through code page 932 as on Windows, for its NEC
// row; ISO-8859-16 is read by our own table, as on Windows.
#include <cerrno>
#include <string>

#include <iconv.h>

#include "platform/codepage.h"
#include "platform/codepage_cut.h"

namespace tavrel::platform {
namespace {

std::string IconvName(unsigned codePage) {
  if (codePage >= 1250 && codePage <= 1258) return "CP" + std::to_string(codePage);
  if (codePage >= 28591 && codePage <= 28599) return "ISO-8859-" + std::to_string(codePage - 28590);
  switch (codePage) {
    case 20127: return "ASCII";
    case 28603: return "ISO-8859-13";
    case 28605: return "ISO-8859-15";
    case 38598: return "ISO-8859-8";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 866: return "CP866";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 54936: return "GB18030";
    case 20932: return "EUC-JP";
    case 50220: return "CP932";  // after the shift to Shift_JIS
    case 874: return "CP874";
    default: return std::string();
  }
}

iconv_t Handle(void* converter) { return static_cast<iconv_t>(converter); }

}  // namespace

CodePageDecoder::CodePageDecoder(unsigned codePage) : codePage(codePage) {
  if (codePage == detail::kLatin10CodePage) {
    known = true;
    return;
  }
  const std::string name = IconvName(codePage);
  if (name.empty()) return;
  const iconv_t handle = iconv_open("UTF-16LE", name.c_str());
  if (handle == reinterpret_cast<iconv_t>(-1)) return;
  converter = handle;
  known = true;
}

CodePageDecoder::~CodePageDecoder() {
  if (converter != nullptr) iconv_close(Handle(converter));
}

namespace {

void AppendUtf16Le(const char* begin, const char* end, std::u16string& units) {
  for (const char* u = begin; u + 1 < end; u += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(u[0]) |
                                          (static_cast<unsigned char>(u[1]) << 8)));
  }
}

}  // namespace

void CodePageDecoder::Convert(std::string_view bytes, bool final, std::u16string& units) {
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char buffer[4096];
  // Each round converts at least one byte or ends: the loop is bounded by
  // the input.
  while (inLeft > 0) {
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t done = iconv(Handle(converter), &in, &inLeft, &out, &outLeft);
    const int error = done == static_cast<std::size_t>(-1) ? errno : 0;
    AppendUtf16Le(buffer, out, units);
    if (error == E2BIG) continue;
    if (error == EINVAL && !final) break;  // a character cut by the piece
    if (error == EILSEQ || error == EINVAL) {
      units.push_back(u'\xFFFD');
      ++in;
      --inLeft;
      continue;
    }
    if (error != 0) break;
  }
  held.assign(in, inLeft);
}

void CodePageDecoder::Feed(std::string_view in, std::u16string& units) {
  if (!known || in.empty()) return;
  if (codePage == detail::kLatin10CodePage) {
    detail::Latin10ToUcs2(in, units);
    return;
  }
  if (codePage == 50220) {
    std::string rest;
    const std::string sjis = detail::Iso2022JpToShiftJis(held + std::string(in), shift, rest);
    held.clear();
    Convert(sjis, false, units);
    held += rest;  // a cut character of the shifted text, then the unshifted tail
    return;
  }
  if (held.empty()) {
    Convert(in, false, units);
    return;
  }
  const std::string joined = held + std::string(in);
  Convert(joined, false, units);
  if (held.size() > detail::kMaxHeldBytes) Convert(std::string(held), true, units);
}

void CodePageDecoder::Finish(std::u16string& units) {
  if (!known || converter == nullptr) return;
  if (codePage == 50220 && !held.empty()) {
    std::string rest;
    std::string sjis = detail::Iso2022JpToShiftJis(held, shift, rest);
    held = sjis + rest;
  }
  if (!held.empty()) Convert(std::string(held), true, units);
  held.clear();
  shift.clear();
  // What the converter still holds (a character that might have been
  // composed with the next), and back to the initial state for a next text.
  char buffer[64];
  char* out = buffer;
  std::size_t outLeft = sizeof buffer;
  iconv(Handle(converter), nullptr, nullptr, &out, &outLeft);
  AppendUtf16Le(buffer, out, units);
}

}  // namespace tavrel::platform
