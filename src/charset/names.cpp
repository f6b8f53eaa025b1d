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

struct CodePageName {
  std::string_view name;  // lower case
  unsigned codePage;
};

// IANA names and the aliases mailers write, to the Windows code page of the
// same repertoire (a superset where Windows reads the name so: gb2312 and
// ks_c_5601-1987 as their extended code pages, shift_jis as 932).
constexpr CodePageName kCodePages[] = {
    {"us-ascii", 20127}, {"ascii", 20127}, {"us", 20127}, {"ansi_x3.4-1968", 20127},
    {"iso646-us", 20127}, {"cp367", 20127}, {"csascii", 20127},
    {"iso-8859-1", 28591}, {"iso8859-1", 28591}, {"iso_8859-1", 28591}, {"latin1", 28591},
    {"l1", 28591}, {"cp819", 28591}, {"ibm819", 28591}, {"csisolatin1", 28591},
    {"iso-8859-2", 28592}, {"iso8859-2", 28592}, {"iso_8859-2", 28592}, {"latin2", 28592},
    {"iso-8859-3", 28593}, {"iso8859-3", 28593}, {"iso_8859-3", 28593}, {"latin3", 28593},
    {"iso-8859-4", 28594}, {"iso8859-4", 28594}, {"iso_8859-4", 28594}, {"latin4", 28594},
    {"iso-8859-5", 28595}, {"iso-8859-6", 28596}, {"iso8859-6", 28596}, {"iso_8859-6", 28596},
    {"iso-8859-7", 28597}, {"iso8859-7", 28597}, {"iso_8859-7", 28597}, {"greek", 28597},
    // The -i and -e forms say only how the text is ordered for display;
    // their bytes are those of the plain form.
    {"iso-8859-8", 28598}, {"iso8859-8", 28598}, {"iso_8859-8", 28598}, {"iso-8859-8-i", 28598},
    {"iso-8859-8-e", 28598}, {"iso-8859-6-i", 28596}, {"iso-8859-6-e", 28596},
    {"iso-8859-9", 28599}, {"iso8859-9", 28599}, {"iso_8859-9", 28599}, {"latin5", 28599},
    {"iso-8859-13", 28603}, {"iso8859-13", 28603}, {"iso_8859-13", 28603},
    {"iso-8859-15", 28605}, {"iso8859-15", 28605}, {"iso_8859-15", 28605}, {"latin-9", 28605},
    // ISO-8859-16 has no Windows code page: 28606 is the number our own
    // table answers to. TIS-620 is windows-874 without its additions.
    {"iso-8859-16", 28606}, {"iso8859-16", 28606}, {"iso_8859-16", 28606}, {"latin10", 28606},
    {"l10", 28606}, {"windows-874", 874}, {"cp874", 874}, {"tis-620", 874}, {"tis620", 874},
    {"iso-8859-11", 874}, {"iso8859-11", 874}, {"x-windows-874", 874}, {"ibm874", 874},
    {"windows-1250", 1250}, {"cp1250", 1250}, {"windows-1251", 1251}, {"cp1251", 1251},
    {"windows-1252", 1252}, {"cp1252", 1252}, {"windows-1253", 1253}, {"cp1253", 1253},
    {"windows-1254", 1254}, {"cp1254", 1254}, {"windows-1255", 1255}, {"cp1255", 1255},
    {"windows-1256", 1256}, {"cp1256", 1256}, {"windows-1257", 1257}, {"cp1257", 1257},
    {"windows-1258", 1258}, {"cp1258", 1258},
    {"koi8-r", 20866}, {"koi8-u", 21866}, {"koi8u", 21866},
    {"utf-16", 1201}, {"utf-16be", 1201}, {"utf-16le", 1200},
    {"gb2312", 936}, {"csgb2312", 936}, {"x-gbk", 936}, {"gbk", 936}, {"cp936", 936},
    {"gb18030", 54936}, {"big5", 950}, {"csbig5", 950}, {"cp950", 950},
    {"shift_jis", 932}, {"shift-jis", 932}, {"sjis", 932}, {"x-sjis", 932}, {"ms_kanji", 932},
    {"cp932", 932}, {"windows-31j", 932},
    {"euc-jp", 20932}, {"x-euc-jp", 20932}, {"iso-2022-jp", 50220}, {"csiso2022jp", 50220},
    {"euc-kr", 949}, {"cseuckr", 949}, {"ks_c_5601-1987", 949}, {"ks_c_5601", 949},
    {"cp949", 949},
};

// Code pages the eight charsets cover with tables of our own.
bool IsOwnCodePage(unsigned codePage) {
  return codePage == 1251 || codePage == 20866 || codePage == 28595 || codePage == 866 ||
         codePage == 10007 || codePage == 65000 || codePage == 65001;
}

// "macintosh" is the registered name of Mac OS Roman; recipients read our
// Cyrillic only under this label.
constexpr std::array<std::string_view, 8> kNames = {
    "windows-1251", "koi8-r", "iso-8859-5", "cp866",
    "x-mac-cyrillic", "utf-7", "utf-8", "iso-10646-ucs-2"};

}  // namespace

std::string_view CharsetName(CharsetCode code) {
  return code >= 0 && code < static_cast<int>(kNames.size()) ? kNames[code] : kNames[0];
}

bool FindCharsetCode(std::string_view text, CharsetCode& code) {
  const std::string upper = UpperCp1251(text);
  for (const NameRule& rule : kRules) {
    if (upper.find(rule.needle) != std::string::npos) {
      code = rule.code;
      return true;
    }
  }
  code = kWindows1251;
  return false;
}

CharsetCode CharsetFromName(std::string_view text) {
  CharsetCode code;
  FindCharsetCode(text, code);
  return code;
}

unsigned CodePageFromName(std::string_view name) {
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t' || name.front() == '"'))
    name.remove_prefix(1);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '"'))
    name.remove_suffix(1);
  if (name.size() > 32) return 0;
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const CodePageName& entry : kCodePages) {
    if (entry.name == lower) return entry.codePage;
  }
  return 0;
}

CharsetLabel ReadCharsetLabel(std::string_view name) {
  CharsetLabel label;
  const unsigned codePage = CodePageFromName(name);
  switch (codePage) {
    case 20127:  // ASCII is windows-1251's lower half: our own table reads it
      label.mayBeUtf8 = true;
      return label;
    case 28591:
      label.codePage = codePage;
      label.mayBeUtf8 = true;
      return label;
    case 1200:
    case 1201:
      label.code = kUcs2;
      label.littleEndian = codePage == 1200;
      return label;
    default:
      break;
  }
  if (codePage != 0 && !IsOwnCodePage(codePage)) {
    label.codePage = codePage;
    return label;
  }
  std::string_view bare = name;
  while (!bare.empty() && (bare.front() == ' ' || bare.front() == '"')) bare.remove_prefix(1);
  label.mayBeUtf8 = bare.empty();
  FindCharsetCode(name, label.code);
  return label;
}

}  // namespace tavrel::charset
