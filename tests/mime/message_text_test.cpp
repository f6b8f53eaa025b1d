// The message's text file made from its body texts: one text is used as it
// is, several are joined with only what is missing for one empty line, and
// HTML stands in only when there is no text at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/html_text.h"
#include "mime/parse_received.h"
#include "parse_support.h"

namespace tavrel::mime::test {
namespace {

TEST(MessageText, TextsJoinWithOneEmptyLine) {
  struct Row {
    std::vector<std::string> texts;
    std::string html;  // empty: no HTML file
    std::string want;
    bool ownFile;  // the one text file itself, no file of its own
  } rows[] = {
      {{"a\r\n", "b\r\n"}, "", "a\r\n\r\nb\r\n", false},
      {{"a", "b"}, "", "a\r\n\r\nb", false},
      {{"a\r\n\r\n", "b"}, "", "a\r\n\r\nb", false},
      {{"a\r\n\r\n\r\n", "b"}, "", "a\r\n\r\n\r\nb", false},
      // A text of NUL bytes alone reads as nothing, so it adds no empty line.
      {{"a\r\n", std::string("\0", 1), "b"}, "", std::string("a\r\n\r\n\0b", 7), false},
      {{"", "a\r\n", ""}, "<p>html</p>", "a\r\n", true},
      {{"only"}, "<p>html</p>", "only", true},
      {{""}, "<p>html</p>", RenderHtmlAsText("<p>html</p>"), false},
      {{}, "<b>x</b> &amp; y", RenderHtmlAsText("<b>x</b> &amp; y"), false},
      {{}, "", "", false},
  };
  for (const Row& row : rows) {
    Scratch scratch;
    const std::string folder = scratch.FolderArg();
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < row.texts.size(); ++i) {
      texts.push_back(folder + "t" + std::to_string(i));
      WriteBytes(texts.back(), row.texts[i]);
    }
    std::vector<std::string> html;
    if (!row.html.empty()) {
      html.push_back(folder + "h");
      WriteBytes(html.back(), row.html);
    }
    std::string path;
    ASSERT_TRUE(MessageTextFile(texts, html, folder, path));
    const std::string got = path.empty() ? std::string() : ReadBytes(path);
    EXPECT_EQ(got, row.want) << row.want;
    const bool own = !path.empty() && path != folder + "text.msg";
    EXPECT_EQ(own, row.ownFile) << row.want;
    EXPECT_EQ(path.empty(), row.want.empty() && row.html.empty()) << row.want;
  }
}

}  // namespace
}  // namespace tavrel::mime::test
