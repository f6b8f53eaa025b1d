// RenderHtmlAsText: what a plain view shows of HTML as mailers write it.
// Each row is also rendered with a prefix of every length cut off, which
// must never crash and always give CR LF lines without runs of empty lines.
#include <gtest/gtest.h>

#include <string>

#include "mime/html_text.h"

namespace tavrel::mime {
namespace {

// Feeds HTML to RenderHtmlAsText and compares the plain text byte for byte, with expected letters
// and typography written as windows-1251 bytes. Each table test hands its rows to RunCases, which
// checks the exact text for the full input and then only the shape of the output, through
// ExpectWellFormed, for shortened inputs. The nesting test skips RunCases and builds its large
// inputs in loops. A new row needs only its full expected text, but all its prefixes must render
// to well-formed lines too.
struct RenderCase {
  const char* name;
  std::string html;
  std::string text;
};

// Holds for any output, the empty string included, since it asks only about line ends and spaces
// and not about content. Three CR LF in a row would mean two empty lines; "One\r\n\r\nTwo" has two
// and passes.
void ExpectWellFormed(const std::string& text) {
  EXPECT_EQ(text.find("\r\n\r\n\r\n"), std::string::npos);
  // With position 0, rfind can match only at the very start, so this is a prefix test; on empty
  // text it gives npos and passes.
  EXPECT_NE(text.rfind("\r\n", 0), 0u) << "starts with a line end";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      // The index test comes first so that a leading LF fails the check instead of reading before
      // the string; the CR check below guards the other end in the same way.
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r');
    }
    if (text[i] == '\r') {
      EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n');
    }
  }
  // Finds ordinary spaces only, which is also what a no-break space is rendered as.
  EXPECT_EQ(text.find(" \r\n"), std::string::npos) << "a line ends in a space";
}

void RunCases(const RenderCase* cases, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    const RenderCase& c = cases[k];
    SCOPED_TRACE(c.name);
    const std::string text = RenderHtmlAsText(c.html);
    EXPECT_EQ(text, c.text);
    ExpectWellFormed(text);
    // Cuts fall inside tags, references, comments and quoted values, for which the table has no
    // expected text, so only the shape is checked. The full length is left out because it was
    // rendered above. The work grows with the square of a row's length, so rows should stay short.
    for (std::size_t cut = 0; cut < c.html.size(); ++cut) ExpectWellFormed(RenderHtmlAsText(c.html.substr(0, cut)));
  }
}

TEST(RenderHtmlAsText, Blocks) {
  // In the pre row the line end right after the tag is dropped, the spaces stay, and the four bare
  // LFs after "c" shrink to the end of its line plus one empty line. In the list row the inner
  // items are indented by two spaces and numbered from 1, and a new li ends the one before it
  // although no end tag is written.
  const RenderCase cases[] = {
      {"empty", "", ""},
      {"only markup", "<html><body><img src=x></body></html>", ""},
      {"plain text gets a last line end", "Hello", "Hello\r\n"},
      {"paragraphs are set off by one empty line", "<p>One</p><p>Two</p>", "One\r\n\r\nTwo\r\n"},
      {"an unclosed paragraph too", "<p>One<p>Two", "One\r\n\r\nTwo\r\n"},
      {"br is one line end, two give an empty line, more give no more",
       "a<br>b<br><br>c<br/><br /><br><br>d", "a\r\nb\r\n\r\nc\r\n\r\nd\r\n"},
      {"divs and headings", "<div>x</div><div>y</div><h1>Title</h1>z", "x\r\ny\r\n\r\nTitle\r\n\r\nz\r\n"},
      {"no leading or trailing empty lines", "<br><br><p><div>x</div></p><br><br>", "x\r\n"},
      {"Outlook's empty paragraphs count as empty lines",
       "<p class=MsoNormal>a<o:p></o:p></p><p class=MsoNormal>&nbsp;</p><p class=MsoNormal>b</p>",
       "a\r\n\r\nb\r\n"},
      {"table rows are lines, cells are separated",
       "<table><tr><td>Name</td><td>Sum</td></tr><tr><td>Ivan</td><td>10</td></tr></table>",
       "Name Sum\r\nIvan 10\r\n"},
      {"list items with bullets and numbers, nested lists indented",
       "<ul><li>one</li><li>two<ol><li>a<li>b</ol></li></ul>after",
       "* one\r\n* two\r\n  1. a\r\n  2. b\r\n\r\nafter\r\n"},
      {"an empty list item leaves no bullet", "<ul><li></li><li>x</li></ul>", "* x\r\n"},
      {"preformatted text keeps its spaces and lines",
       "<pre>\r\n  a  b\r\nc\n\n\n\nd</pre>e", "  a  b\r\nc\r\n\r\nd\r\n\r\ne\r\n"},
  };
  RunCases(cases, std::size(cases));
}

TEST(RenderHtmlAsText, WhiteSpaceAndHiddenContent) {
  // The literal "b\xA0" "c" is split because a hex escape takes in all hex digits that follow, and
  // "c" is one. In the comment row both "<!---->" and "<!-->" count as complete comments, so "d"
  // and "e" stay visible.
  const RenderCase cases[] = {
      {"runs of white space collapse, also across tags", "  a \r\n\t b<b> c</b> <i> d </i>", "a b c d\r\n"},
      {"no space where the source has none", "a<b>b</b>c", "abc\r\n"},
      {"nbsp is a space that does not collapse", "a&nbsp;&nbsp;b\xA0" "c", "a  b c\r\n"},
      {"nbsp does not end a line in spaces", "x&nbsp;<br>y", "x\r\ny\r\n"},
      {"head, title, style and script show nothing",
       "<html><head><title>Subject</title><style>p {color: red}</style>"
       "<script type=\"text/javascript\">if (a < b) document.write('<p>x</p>');</script></head>"
       "<body>Text</body></html>",
       "Text\r\n"},
      {"end tag names compare without case", "<SCRIPT>x</Script >y", "y\r\n"},
      {"a self-closed script hides nothing", "<script src=\"a.js\"/>Text", "Text\r\n"},
      {"comments, also conditional ones, show nothing",
       "<!--[if gte mso 9]><xml><o:OfficeDocumentSettings/></xml><![endif]-->a<!-- <p>b</p> -->c<!---->d<!-->e",
       "acde\r\n"},
      {"doctype and processing instructions", "<!DOCTYPE html><?xml version=\"1.0\"?>x", "x\r\n"},
      {"a '<' that starts no tag is text", "a < b, 1<2, <> </ >", "a < b, 1<2, <>\r\n"},
      {"a quoted '>' does not end a tag", "<p title=\"a>b\">x</p>", "x\r\n"},
      {"an unfinished tag at the end is dropped", "text<a href=\"x", "text\r\n"},
      {"an unclosed comment hides the rest", "a<!-- b", "a\r\n"},
      {"image text is shown", "<img src=logo.png alt=\"Our shop\"> news", "Our shop news\r\n"},
  };
  RunCases(cases, std::size(cases));
}

TEST(RenderHtmlAsText, References) {
  // The euro sign is expected as 0x88, its place in windows-1251, not 0x80 as in windows-1252. The
  // twenty-digit number exceeds 64 bits, so a parser that let it wrap could yield some valid
  // character instead of '?'. In "&#x435x" the digits end at the second x, which stays as text.
  const RenderCase cases[] = {
      {"markup characters", "&lt;b&gt; &amp; &quot;q&quot; &apos;", "<b> & \"q\" '\r\n"},
      {"typography that windows-1251 has",
       "&laquo;&#1058;&#x435;&#X441;&#1090;&raquo; &mdash; &ndash; &hellip; &bdquo;&ldquo; &euro; &trade; &#8470; &copy;",
       "\xAB\xD2\xE5\xF1\xF2\xBB \x97 \x96 \x85 \x84\x93 \x88 \x99 \xB9 \xA9\r\n"},
      {"what windows-1251 lacks becomes '?'", "Andr&eacute; M&#252;ller &#x4E2D; &hearts;", "Andr? M?ller ? ?\r\n"},
      {"numbers 128 to 159 mean windows-1252", "&#150; &#151; &#146;&#133;", "\x96 \x97 \x92\x85\r\n"},
      {"invalid numbers become '?'", "&#0; &#xD800; &#x110000; &#99999999999999999999;", "? ? ? ?\r\n"},
      {"invisible characters vanish", "a&shy;b&zwnj;c&#8203;d&#xFEFF;e&#847;f\xAD" "g", "abcdefg\r\n"},
      {"numeric references need no semicolon", "&#1058 &#x435x", "\xD2 \xE5x\r\n"},
      {"old names work without semicolon, others do not", "&amp &lt &copy &mdash &nbspx", "& < \xA9 &mdash &nbspx\r\n"},
      {"unknown and unfinished references stay as written", "&foo; & &; &#; &#x; AT&T", "&foo; & &; &#; &#x; AT&T\r\n"},
      {"a referenced space collapses", "a&#32; &#10;b", "a b\r\n"},
      {"cyrillic text passes through", "<p>\xCF\xF0\xE8\xE2\xE5\xF2</p>", "\xCF\xF0\xE8\xE2\xE5\xF2\r\n"},
  };
  RunCases(cases, std::size(cases));
}

TEST(RenderHtmlAsText, Links) {
  const RenderCase cases[] = {
      {"target after its text", "Pay <a href=\"https://bank.example/pay?id=1&amp;s=2\">here</a>.",
       "Pay here (https://bank.example/pay?id=1&s=2).\r\n"},
      {"not when the text is the target", "<a href=\"https://example.com/\">https://example.com</a>",
       "https://example.com\r\n"},
      {"nor when it differs only by scheme or mailto",
       "<a href=\"http://www.example.com\">www.example.com</a> <a href=\"mailto:ivan@example.com\">Ivan@Example.com</a>",
       "www.example.com Ivan@Example.com\r\n"},
      {"unquoted target, entities without semicolon kept in URLs",
       "<a href=https://x.example/?a=1&copy=2&amp;b=3>go</a>", "go (https://x.example/?a=1&copy=2&b=3)\r\n"},
      {"line breaks inside a target are dropped", "<a href=\"https://x.example/\r\nlong\r\n\">go</a>",
       "go (https://x.example/long)\r\n"},
      {"a linked image shows its text and target",
       "<a href=\"https://shop.example/\"><img src=b.png alt=\"Buy now\"></a>", "Buy now (https://shop.example/)\r\n"},
      {"a link without text adds nothing", "a<a href=\"https://t.example/\"><img src=pixel.gif></a>b", "ab\r\n"},
      {"anchors and scripts are not targets", "<a name=top>Top</a> <a href=\"#top\">up</a> <a href=\"javascript:x()\">run</a>",
       "Top up run\r\n"},
      {"target stays on the line of the text", "<a href=\"https://x.example/\"><div>Click</div></a>next",
       "Click (https://x.example/)\r\nnext\r\n"},
      {"an unclosed link ends at the next one", "<a href=\"https://a.example/\">a <a href=\"https://b.example/\">b",
       "a (https://a.example/) b (https://b.example/)\r\n"},
      {"a list item's bullet is not part of the link text",
       "<ul><li><a href=\"https://x.example\">https://x.example</a></li></ul>", "* https://x.example\r\n"},
  };
  RunCases(cases, std::size(cases));
}

// Work and output grow with the input alone, however the markup nests.
TEST(RenderHtmlAsText, HostileNesting) {
  std::string html;
  // None of these tags is closed, so the final "x" lies inside 5000 lists, links and pre blocks at
  // once; only the innermost link has text to show.
  for (int i = 0; i < 5000; ++i) html += "<ol><li><a href=\"https://x.example/\"><pre>";
  const std::string text = RenderHtmlAsText(html + "x");
  // The tail is 24 bytes long: "x", a space, the 18-byte target in two brackets, and CR LF. As
  // find gives the first match, the target is printed once, at the end.
  EXPECT_EQ(text.find("x (https://x.example/)\r\n"), text.size() - 24);
  // Two spaces of indent per level would alone come to about 10000 bytes, so this fails unless the
  // indent has a limit.
  EXPECT_LT(text.size(), 100u);
  ExpectWellFormed(text);

  // Long runs of spaces that do not collapse, ended by line ends.
  std::string spaces = "x";
  for (int i = 0; i < 100000; ++i) spaces += "&nbsp;";
  for (int i = 0; i < 1000; ++i) spaces += "<br>";
  // The 100000 spaces vanish because a line end follows them, the 1000 breaks shrink to one empty
  // line, and the spaces after "y" go as well.
  EXPECT_EQ(RenderHtmlAsText(spaces + "y&nbsp;&nbsp;"), "x\r\n\r\ny\r\n");
}

}  // namespace
}  // namespace tavrel::mime
