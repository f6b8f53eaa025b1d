// MimeTypeForFile: every row of the table, prefixes that catch longer
// extensions, and the order that settles overlapping prefixes.
#include <gtest/gtest.h>

#include <string>

#include "mime/mime_types.h"

namespace tavrel::mime {
namespace {

// Checks that MimeTypeForFile picks a type from what follows the last dot of a path, ignoring case
// and accepting an extension that merely begins with a known one. The first test asks for each
// known extension exactly as listed; the second tries longer extensions, overlapping ones and
// paths with no usable extension, which give application/octet-stream. Both compare the returned C
// strings by content.
TEST(MimeTypeForFile, EveryRow) {
  // Exact extensions can still collide: "zip" also begins with "z", and "wma" with "wm", so these
  // rows fail if the shorter entry is tried first.
  const std::pair<const char*, const char*> rows[] = {
      {"avi", "video/avi"}, {"wav", "audio/x-wav"}, {"ins", "application/x-internet-signup"},
      {"tif", "image/tiff"}, {"nix", "application/x-mix-transfer"}, {"tar", "application/x-tar"},
      {"tgz", "application/x-compressed"}, {"man", "application/x-troff-man"},
      {"latex", "application/x-latex"}, {"ps", "application/postscript"},
      {"sit", "application/x-stuffit"}, {"hqx", "application/mac-binhex40"},
      {"fif", "application/fractals"}, {"zip", "application/x-zip-compressed"},
      {"gz", "application/x-gzip"}, {"z", "application/x-compress"}, {"iii", "application/x-iphone"},
      {"ivf", "video/x-ivf"}, {"bmp", "image/bmp"}, {"gif", "image/gif"}, {"jpg", "image/jpeg"},
      {"xbm", "image/xbm"}, {"wmf", "image/x-wmf"}, {"png", "image/png"}, {"ico", "image/x-icon"},
      {"xml", "application/xml"}, {"cer", "application/pkix-cert"},
      {"p7b", "application/x-pkcs7-certificates"}, {"p12", "application/x-pkcs12"},
      {"stl", "application/vnd.ms-pki.stl"}, {"crl", "application/pkix-crl"},
      {"p7r", "application/x-pkcs7-certreqresp"}, {"p10", "application/pkcs10"},
      {"sst", "application/vnd.ms-pki.certstore"}, {"cat", "application/vnd.ms-pki.seccat"},
      {"p7m", "application/pkcs7-mime"}, {"p7s", "application/pkcs7-signature"},
      {"pko", "application/vnd.ms-pki.pko"}, {"wms", "application/x-ms-wms"},
      {"wmd", "application/x-ms-wmd"}, {"wmz", "application/x-ms-wmz"}, {"mp3", "audio/mp3"},
      {"m3u", "audio/mpegurl"}, {"au", "audio/basic"}, {"mid", "audio/mid"}, {"aiff", "audio/aiff"},
      {"wma", "audio/x-ms-wma"}, {"wmp", "video/x-ms-wmp"}, {"wmv", "video/x-ms-wmv"},
      {"wax", "audio/x-ms-wax"}, {"wmx", "video/x-ms-wmx"}, {"wvx", "video/x-ms-wvx"},
      {"mpeg", "video/mpeg"}, {"asx", "video/x-ms-asf"}, {"wm", "video/x-ms-wm"},
      {"spl", "application/futuresplash"}, {"swf", "application/x-shockwave-flash"},
      {"dir", "application/x-director"}, {"doc", "application/msword"},
      {"mdb", "application/msaccess"}, {"ppt", "application/vnd.ms-powerpoint"},
      {"xls", "application/vnd.ms-excel"}, {"fdf", "application/vnd.fdf"},
      {"pdf", "application/pdf"}, {"hta", "application/hta"},
  };
  // Stops the test before the loop if a row is lost or added here, so the number must change along
  // with the list.
  ASSERT_EQ(std::size(rows), 65u);
  for (const auto& [ext, type] : rows) {
    // The extension is appended after the only dot in the path, so it is looked up whole.
    EXPECT_STREQ(MimeTypeForFile(std::string("C:\\in\\file.") + ext), type) << ext;
  }
}

TEST(MimeTypeForFile, PrefixesCaseAndLastDot) {
  // "a.wmq" matches no longer entry and falls back to "wm", and "a.zoo" to "z", while "a.jpeg"
  // does not begin with "jpg" and gets the default. The search for the dot does not stop at folder
  // separators: in "C:\my.dir\readme" the text after the last dot is "dir\readme", which begins
  // with "dir". "trailing." leaves an empty extension, which must match nothing.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Report.PDF", "application/pdf"},
      {"/home/u/a.docx", "application/msword"},
      {"a.xlsx", "application/vnd.ms-excel"},
      {"a.tiff", "image/tiff"},
      {"a.midi", "audio/mid"},
      {"a.psd", "application/postscript"},
      {"a.zoo", "application/x-compress"},
      {"a.zip", "application/x-zip-compressed"},
      {"a.wmf", "image/x-wmf"},
      {"a.wmq", "video/x-ms-wm"},
      {"a.jpeg", "application/octet-stream"},
      {"a.mpg", "application/octet-stream"},
      {"a.htm", "application/octet-stream"},
      {"a.html", "application/octet-stream"},
      {"a.txt", "application/octet-stream"},
      {"archive.tar.gz", "application/x-gzip"},
      {"C:\\docs\\README", "application/octet-stream"},
      {"C:\\my.dir\\readme", "application/x-director"},
      {"/srv/my.dir/readme", "application/x-director"},
      {"trailing.", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_STREQ(MimeTypeForFile(path), type) << path;
}

}  // namespace
}  // namespace tavrel::mime
