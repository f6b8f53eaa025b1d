// The code-page decoder on Linux: iconv to UTF-16LE under the name glibc
// knows for the Windows code page. iconv keeps shift states itself and
// reports a character cut at the end of a piece, which is held.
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
    case 50220: return "ISO-2022-JP";
    default: return std::string();
  }
}

iconv_t Handle(void* converter) { return static_cast<iconv_t>(converter); }

}  // namespace

CodePageDecoder::CodePageDecoder(unsigned codePage) : codePage(codePage) {
  const std::string name = IconvName(codePage);
  if (name.empty()) return;
  const iconv_t handle = iconv_open("UTF-16LE", name.c_str());
  if (handle == reinterpret_cast<iconv_t>(-1)) return;
  converter = handle;
  known = true;
}

CodePageDecoder::~CodePageDecoder() {
  if (known) iconv_close(Handle(converter));
}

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
    for (char* u = buffer; u + 1 < out; u += 2) {
      units.push_back(static_cast<char16_t>(static_cast<unsigned char>(u[0]) |
                                            (static_cast<unsigned char>(u[1]) << 8)));
    }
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
  if (held.empty()) {
    Convert(in, false, units);
    return;
  }
  const std::string joined = held + std::string(in);
  Convert(joined, false, units);
  if (held.size() > detail::kMaxHeldBytes) Convert(std::string(held), true, units);
}

void CodePageDecoder::Finish(std::u16string& units) {
  if (!known) return;
  if (!held.empty()) Convert(std::string(held), true, units);
  held.clear();
  // Back to the initial shift state, for a next text.
  char buffer[16];
  char* out = buffer;
  std::size_t outLeft = sizeof buffer;
  iconv(Handle(converter), nullptr, nullptr, &out, &outLeft);
}

}  // namespace tavrel::platform
