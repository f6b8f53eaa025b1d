// Content types by file extension, from a fixed table tried in order.
// Never fails: unknown or missing extensions give the octet-stream type.
#include "mime/mime_types.h"

#include <string>

namespace tavrel::mime {
namespace {

// One table row. The prefix must include the leading dot and be in lower case, because it is
// compared with an extension that has already been lowered; a row with capitals would never match.
struct TypeRow {
  const char* prefix;
  const char* type;
};

// Order matters: the first prefix that starts the extension wins, so ".zip"
// comes before ".z" and every ".wm?" before ".wm".
constexpr TypeRow kTypes[] = {
    {".avi", "video/avi"},
    {".wav", "audio/x-wav"},
    {".ins", "application/x-internet-signup"},
    {".tif", "image/tiff"},
    {".nix", "application/x-mix-transfer"},
    {".tar", "application/x-tar"},
    {".tgz", "application/x-compressed"},
    {".man", "application/x-troff-man"},
    {".latex", "application/x-latex"},
    {".ps", "application/postscript"},
    {".sit", "application/x-stuffit"},
    {".hqx", "application/mac-binhex40"},
    {".fif", "application/fractals"},
    {".zip", "application/x-zip-compressed"},
    {".gz", "application/x-gzip"},
    {".z", "application/x-compress"},
    {".iii", "application/x-iphone"},
    {".ivf", "video/x-ivf"},
    {".bmp", "image/bmp"},
    {".gif", "image/gif"},
    {".jpg", "image/jpeg"},
    {".xbm", "image/xbm"},
    {".wmf", "image/x-wmf"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".xml", "application/xml"},
    {".cer", "application/pkix-cert"},
    {".p7b", "application/x-pkcs7-certificates"},
    {".p12", "application/x-pkcs12"},
    {".stl", "application/vnd.ms-pki.stl"},
    {".crl", "application/pkix-crl"},
    {".p7r", "application/x-pkcs7-certreqresp"},
    {".p10", "application/pkcs10"},
    {".sst", "application/vnd.ms-pki.certstore"},
    {".cat", "application/vnd.ms-pki.seccat"},
    {".p7m", "application/pkcs7-mime"},
    {".p7s", "application/pkcs7-signature"},
    {".pko", "application/vnd.ms-pki.pko"},
    {".wms", "application/x-ms-wms"},
    {".wmd", "application/x-ms-wmd"},
    {".wmz", "application/x-ms-wmz"},
    {".mp3", "audio/mp3"},
    {".m3u", "audio/mpegurl"},
    {".au", "audio/basic"},
    {".mid", "audio/mid"},
    {".aiff", "audio/aiff"},
    {".wma", "audio/x-ms-wma"},
    {".wmp", "video/x-ms-wmp"},
    {".wmv", "video/x-ms-wmv"},
    {".wax", "audio/x-ms-wax"},
    {".wmx", "video/x-ms-wmx"},
    {".wvx", "video/x-ms-wvx"},
    {".mpeg", "video/mpeg"},
    {".asx", "video/x-ms-asf"},
    {".wm", "video/x-ms-wm"},
    {".spl", "application/futuresplash"},
    {".swf", "application/x-shockwave-flash"},
    {".dir", "application/x-director"},
    {".doc", "application/msword"},
    {".mdb", "application/msaccess"},
    {".ppt", "application/vnd.ms-powerpoint"},
    {".xls", "application/vnd.ms-excel"},
    {".fdf", "application/vnd.fdf"},
    {".pdf", "application/pdf"},
    {".hta", "application/hta"},
};
// Pins the number of rows, so a row added or lost by accident stops the build. Change the number
// together with the table.
static_assert(sizeof(kTypes) / sizeof(kTypes[0]) == 65);

// Returned both when the path has no dot and when no row matches.
constexpr const char* kDefaultType = "application/octet-stream";

}  // namespace

// The result points to a string literal, so it stays valid for the whole run and the caller must
// not free it.
const char* MimeTypeForFile(std::string_view path) {
  // The last dot decides: archive.tar.gz is looked up as .gz and gives application/x-gzip, not the
  // .tar type.
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return kDefaultType;
  // A copy that keeps the dot, since the view's characters cannot be changed in place.
  std::string ext(path.substr(dot));
  // Only ASCII letters: every prefix is ASCII, and other bytes never match.
  for (char& c : ext) {
    // Done by hand rather than with tolower, so the result does not depend on the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const TypeRow& row : kTypes) {
    // The extension may be longer than the prefix: .tiff matches .tif and gives image/tiff. The
    // reverse does not hold, so .jpeg does not match .jpg and falls through to the default, as
    // does a lone dot at the end of the path. A new row whose prefix begins with an existing one
    // must stand before it, or it is never reached.
    if (ext.starts_with(row.prefix)) return row.type;
  }
  return kDefaultType;
}

}  // namespace tavrel::mime
