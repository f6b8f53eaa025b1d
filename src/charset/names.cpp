// Charset names: the label written into outgoing headers, and the code
// found in an incoming name or Content-Type value. Unknown -> windows-1251.
#include <array>
#include <string_view>

#include "charset/charset.h"
#include "charset/cp1251.h"

namespace tavrel::charset {
namespace {

struct NameRule {
  std::string_view needle;  // upper case
  CharsetCode code;
};

// Searched in this order over the whole upper-cased text; the first hit
// decides. "KOI" comes first, so a file name holding it wins over the
// charset parameter; aliases follow the name they stand for.
constexpr NameRule kRules[] = {
    {"KOI", kKoi8R},
    {"UTF-7", kUtf7},
    {"UTF7", kUtf7},
    {"UTF-8", kUtf8},
    {"UTF8", kUtf8},
    {"ISO-10646-UCS-2", kUcs2},
    {"UTF-16", kUcs2},
    {"WINDOWS-1251", kWindows1251},
    {"CP866", kCp866},
    {"IBM866", kCp866},
    {"ISO-8859-5", kIso88595},
    {"ISO8859-5", kIso88595},
    {"ISO_8859-5", kIso88595},
    {"MACINTOSH", kMacCyrillic},
    {"X-MAC-CYRILLIC", kMacCyrillic},
    {"MAC-CYRILLIC", kMacCyrillic},
    {"MACCYRILLIC", kMacCyrillic},
};

// "macintosh" is the registered name of Mac OS Roman; recipients read our
// Cyrillic only under this label.
constexpr std::array<std::string_view, 8> kNames = {
    "windows-1251", "koi8-r", "iso-8859-5", "cp866",
    "x-mac-cyrillic", "utf-7", "utf-8", "iso-10646-ucs-2"};

}  // namespace

std::string_view CharsetName(CharsetCode code) {
  return code >= 0 && code < static_cast<int>(kNames.size()) ? kNames[code] : kNames[0];
}

CharsetCode CharsetFromName(std::string_view text) {
  const std::string upper = UpperCp1251(text);
  for (const NameRule& rule : kRules) {
    if (upper.find(rule.needle) != std::string::npos) return rule.code;
  }
  return kWindows1251;
}

}  // namespace tavrel::charset
