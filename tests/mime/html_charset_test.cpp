// RewriteHtmlCharset: the layout changes and which declarations get the new
// name, at the right places whatever the lengths of the names.
#include <gtest/gtest.h>

#include <string>

#include "mime/html_charset.h"

namespace tavrel::mime {
namespace {

// Runs a table of HTML snippets through RewriteHtmlCharset and compares the whole output, so
// layout and replaced names are checked together. The rows expect a line end after a closing '>',
// a tag split over two lines to be joined with a space, and a new charset name only in a meta tag
// that has http-equiv. Rows that must stay as they are list the same text twice, apart from any
// line end added.
struct HtmlCase {
  const char* name;
  // Picks the new name: in these rows 0 gives windows-1251, 1 gives koi8-r and 7 gives
  // iso-10646-ucs-2.
  int code;
  std::string input;
  std::string expected;
};

TEST(RewriteHtmlCharset, Cases) {
  // The two-line rows catch stale offsets: with code 7 the first name grows from 5 to 15
  // characters, so the second declaration moves by 10 before it is rewritten, and with code 1 the
  // first shrinks from 12 to 6. In "charset=utf-8; koi8-r" the later name is replaced because the
  // order of known names decides, not the position in the line.
  const HtmlCase cases[] = {
      {"one-line head, koi8-r declared", 0,
       "<html><head><Meta HTTP-Equiv=\"Content-Type\" Content=\"text/html; charset=koi8-r\"><title>T</title></head>",
       "<html>\r\n<head>\r\n<Meta HTTP-Equiv=\"Content-Type\" Content=\"text/html; charset=windows-1251\">\r\n"
       "<title>\r\nT</title>\r\n</head>\r\n"},
      {"IBM866 is a known name", 0, "<meta http-equiv=x content=\"charset=IBM866\">",
       "<meta http-equiv=x content=\"charset=windows-1251\">\r\n"},
      {"cp866 is not", 0, "<meta http-equiv=x content=\"charset=cp866\">",
       "<meta http-equiv=x content=\"charset=cp866\">\r\n"},
      {"iso-8859-5 with a hyphen is not", 0, "<meta http-equiv=x content=\"charset=iso-8859-5\">",
       "<meta http-equiv=x content=\"charset=iso-8859-5\">\r\n"},
      {"iso8859-5 is", 1, "<meta http-equiv=x content=\"charset=iso8859-5\">",
       "<meta http-equiv=x content=\"charset=koi8-r\">\r\n"},
      {"substring keeps the x-", 0, "<meta http-equiv=x content=\"charset=x-mac-cyrillic\">",
       "<meta http-equiv=x content=\"charset=x-windows-1251\">\r\n"},
      {"tag split over two lines", 0,
       "<meta http-equiv=\"Content-Type\"\r\ncontent=\"text/html; charset=koi8-r\">\r\n<b>",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">\r\n<b>\r\n"},
      {"meta without http-equiv unchanged", 0, "<meta charset=\"koi8-r\">", "<meta charset=\"koi8-r\">\r\n"},
      {"first name of the list wins, not the first in the line", 0,
       "<meta http-equiv=x content=\"charset=utf-8; koi8-r\">",
       "<meta http-equiv=x content=\"charset=utf-8; windows-1251\">\r\n"},
      {"two lines, longer new name", 7,
       "<META HTTP-EQUIV=a CONTENT=\"charset=UTF-8\"><p>x</p><meta http-equiv=b content=\"charset=koi8-r\">",
       "<META HTTP-EQUIV=a CONTENT=\"charset=iso-10646-ucs-2\">\r\n<p>\r\nx</p>\r\n"
       "<meta http-equiv=b content=\"charset=iso-10646-ucs-2\">\r\n"},
      {"two lines, shorter new name", 1,
       "<meta http-equiv=a content=\"charset=windows-1251\"><meta http-equiv=b content=\"charset=MAC-CYRILLIC\">",
       "<meta http-equiv=a content=\"charset=koi8-r\">\r\n<meta http-equiv=b content=\"charset=koi8-r\">\r\n"},
      {"one name per line", 0, "<meta http-equiv=a content=\"koi8-r koi8-r\">",
       "<meta http-equiv=a content=\"windows-1251 koi8-r\">\r\n"},
      {"empty lines squeezed", 0, "<p>\r\n\r\nx", "<p>\r\n\r\nx"},
      {"comment line is not joined", 0, "<!-- c\r\nx\r\n", "<!-- c\r\nx\r\n"},
      {"unfinished last text not examined", 0, "<meta http-equiv=x charset=koi8-r",
       "<meta http-equiv=x charset=koi8-r"},
      {"no declaration", 0, "plain", "plain"},
  };
  for (const HtmlCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A mismatch does not stop the loop, so one run reports all failing rows.
    EXPECT_EQ(RewriteHtmlCharset(c.input, c.code), c.expected);
  }
}

}  // namespace
}  // namespace tavrel::mime
