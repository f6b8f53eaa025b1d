// RewriteHtmlCharset: which labels get the new name, and that nothing else
// of the document moves, at the right places whatever the lengths of the names.
#include <gtest/gtest.h>

#include <string>

#include "mime/html_charset.h"

namespace tavrel::mime {
namespace {

// Each row gives a document, a code for the new charset and the complete document expected back.
// The loop compares whole strings, so a label missed, a label wrongly changed and a byte shifted
// elsewhere all fail the same check. Rows that must stay untouched repeat their input as the
// expected text.
struct HtmlCase {
  const char* name;
  // Selects the name to be written; in these rows 0 gives windows-1251, 1 koi8-r, 6 utf-8 and 7
  // iso-10646-ucs-2.
  int code;
  std::string input;
  // Only the label differs from the input. Quotes, blanks around the label, line breaks and the
  // case of tags and attributes stay as written, so "' utf-8 '" becomes "' koi8-r '".
  std::string expected;
};

TEST(RewriteHtmlCharset, Cases) {
  // A label counts in a charset attribute of META, or in its content when http-equiv is
  // Content-Type; a refresh URL with "charset=" is left alone. Two labels in one document test the
  // offsets: with code 7, "UTF-8" grows from 5 to 15 characters, so the second label lies 10
  // further on in the output than in the input, and "koi8-r" then adds 9 more. The code 1 row
  // shrinks both labels from 12 characters to 6. An element cut off at the end of the text is
  // still rewritten, but an unclosed quote takes in everything after it, including a later META.
  const HtmlCase cases[] = {
      {"one-line head, koi8-r declared", 0,
       "<html><head><Meta HTTP-Equiv=\"Content-Type\" Content=\"text/html; charset=koi8-r\"><title>T</title></head>",
       "<html><head><Meta HTTP-Equiv=\"Content-Type\" Content=\"text/html; charset=windows-1251\"><title>T</title></head>"},
      {"HTML5 form", 0, "<meta charset=\"utf-8\">", "<meta charset=\"windows-1251\">"},
      {"HTML5 form unquoted, self-closed", 6, "<META CHARSET=koi8-r />", "<META CHARSET=utf-8 />"},
      {"HTML5 form in single quotes with blanks", 1, "<meta charset = ' utf-8 '>", "<meta charset = ' koi8-r '>"},
      {"any name is replaced, whole", 0, "<meta http-equiv=content-type content=\"text/html; charset=x-mac-cyrillic\">",
       "<meta http-equiv=content-type content=\"text/html; charset=windows-1251\">"},
      {"a name we do not know too", 0, "<meta http-equiv='Content-Type' content='text/html;charset=iso-8859-5'>",
       "<meta http-equiv='Content-Type' content='text/html;charset=windows-1251'>"},
      {"unquoted content value", 7, "<meta http-equiv=Content-Type content=text/html; charset=UTF-8>",
       "<meta http-equiv=Content-Type content=text/html; charset=iso-10646-ucs-2>"},
      {"element split over lines keeps its lines", 0,
       "<meta http-equiv=\"Content-Type\"\r\n  content=\"text/html;\r\n charset=koi8-r\">\r\n<b>",
       "<meta http-equiv=\"Content-Type\"\r\n  content=\"text/html;\r\n charset=windows-1251\">\r\n<b>"},
      {"inner quotes in the content", 0, "<meta http-equiv=\"Content-Type\" content=\"text/html; charset='utf-8'\">",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset='windows-1251'\">"},
      {"an empty label gets the name", 0, "<meta charset=\"\">", "<meta charset=\"windows-1251\">"},
      {"two declarations, longer then shorter names", 7,
       "<META HTTP-EQUIV=content-type CONTENT=\"charset=UTF-8\"><p>x</p><meta charset=koi8-r>",
       "<META HTTP-EQUIV=content-type CONTENT=\"charset=iso-10646-ucs-2\"><p>x</p><meta charset=iso-10646-ucs-2>"},
      {"shorter new name", 1,
       "<meta http-equiv=content-type content=\"charset=windows-1251\"><meta charset=MAC-CYRILLIC>",
       "<meta http-equiv=content-type content=\"charset=koi8-r\"><meta charset=koi8-r>"},
      {"only the first charset= of a content", 0, "<meta http-equiv=content-type content=\"charset=koi8-r charset=koi8-r\">",
       "<meta http-equiv=content-type content=\"charset=windows-1251 charset=koi8-r\">"},
      {"another http-equiv is not a declaration", 0,
       "<meta http-equiv=refresh content=\"5; url=/a?charset=koi8-r\">",
       "<meta http-equiv=refresh content=\"5; url=/a?charset=koi8-r\">"},
      {"content without http-equiv is not either", 0, "<meta name=x content=\"charset=koi8-r\">",
       "<meta name=x content=\"charset=koi8-r\">"},
      {"other elements and text stay", 0,
       "<b>\xC8\xF2\xEE\xE3\xEE</b>: 100 \xB9<span>15</span>.\r\n<pre>a\r\n\r\nb</pre></html>",
       "<b>\xC8\xF2\xEE\xE3\xEE</b>: 100 \xB9<span>15</span>.\r\n<pre>a\r\n\r\nb</pre></html>"},
      {"not a META element", 0, "<metadata charset=koi8-r>", "<metadata charset=koi8-r>"},
      {"inside a comment", 0, "<!-- <meta charset=koi8-r> --><meta charset=koi8-r>",
       "<!-- <meta charset=koi8-r> --><meta charset=windows-1251>"},
      {"not past the head", 0, "<head></head><body><meta charset=koi8-r>",
       "<head></head><body><meta charset=koi8-r>"},
      {"unclosed element", 0, "<meta http-equiv=content-type content=\"charset=koi8-r",
       "<meta http-equiv=content-type content=\"charset=windows-1251"},
      {"unclosed quote ends the scan", 0, "<meta name='x><meta charset=koi8-r>",
       "<meta name='x><meta charset=koi8-r>"},
      {"no declaration, no META added", 0, "<html><head></head>plain", "<html><head></head>plain"},
      {"empty", 0, "", ""},
  };
  for (const HtmlCase& c : cases) {
    // Names the row in a failure message, since the documents alone are long and much alike.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RewriteHtmlCharset(c.input, c.code), c.expected);
  }
}

}  // namespace
}  // namespace tavrel::mime
