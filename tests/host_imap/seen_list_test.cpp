// The seen-list file: its text both ways, the rules of a mailbox's section
// (a changed UIDVALIDITY voids it, ids gone from the server leave it), and
// the file on disk: replaced whole, a foreign file refused and left as it is.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "host/seen_list.h"
#include "platform/files.h"

namespace tavrel::host {
namespace {

TEST(SeenListTest, TextBothWays) {
  SeenList list;
  list.Select({"imap://mail.test", "orders", "&BBcEMAQ6BDAENwRL-.2026"}, "1723456789");
  list.Add("1723456789.4711");
  list.Add("1723456789.12");
  list.Select({"pop3://mail.test", "\xC8\xE2\xE0\xED \xCF.", ""}, "");  // "Иван П."
  list.Add("UID 1%");
  list.Add("-");
  list.Select({"pop3://empty.test", "nobody", ""}, "");
  const std::string text = list.Text();
  EXPECT_EQ(text,
            "tavrel-seen-list 1\n"
            "mailbox imap://mail.test orders &BBcEMAQ6BDAENwRL-.2026 1723456789\n"
            "1723456789.12\n"
            "1723456789.4711\n"
            "mailbox pop3://mail.test %C8%E2%E0%ED%20%CF. - -\n"
            "%2D\n"
            "UID%201%25\n");
  SeenList again;
  ASSERT_TRUE(again.Parse(text));
  EXPECT_EQ(again.Text(), text);
  again.Select({"pop3://mail.test", "\xC8\xE2\xE0\xED \xCF.", ""}, "");
  EXPECT_TRUE(again.Contains("UID 1%"));
  EXPECT_TRUE(again.Contains("-"));
  EXPECT_FALSE(again.Contains("1723456789.12"));
  // Windows line ends, as an editor may leave them, read the same.
  std::string crlf;
  for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_TRUE(again.Parse(crlf));
  EXPECT_EQ(again.Text(), text);
}

TEST(SeenListTest, ForeignTextIsRefused) {
  for (const char* text : {
           "tavrel-seen-list 2\n",                        // a later version
           "1723456789.1\n",                              // no version line
           "tavrel-seen-list 1\nid-before-any-mailbox\n",
           "tavrel-seen-list 1\nmailbox a b c\n",         // a field short
           "tavrel-seen-list 1\nmailbox a b c d e\n",
           "tavrel-seen-list 1\nmailbox a b c d\nx y\n",  // an id with a space
           "tavrel-seen-list 1\nmailbox a b c d\n%4\n",   // a broken escape
           "tavrel-seen-list 1\nmailbox a b c d\nlast line without its end",
           "tavrel-seen-list 1\nmailbox a b c d\nmailbox a b c e\n",  // one mailbox twice
           "\x89PNG\r\n",
       }) {
    SeenList list;
    EXPECT_FALSE(list.Parse(text)) << text;
  }
}

TEST(SeenListTest, ValidityVoidsAndTheServersListPrunes) {
  SeenList list;
  const MailboxKey key{"imap://h", "u", "INBOX"};
  list.Select(key, "100");
  for (const char* id : {"100.1", "100.2", "100.3"}) list.Add(id);
  list.KeepOnly({"100.1", "100.3", "100.9"});
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_FALSE(list.Contains("100.2"));
  list.Remove("100.3");
  EXPECT_EQ(list.Count(), 1u);
  list.Select(key, "100");
  EXPECT_TRUE(list.Contains("100.1"));
  list.Select(key, "200");  // the folder was made anew
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_NE(list.Text().find("mailbox imap://h u INBOX 200\n"), std::string::npos);
}

std::string Scratch(const char* name) {
  std::string folder;
  EXPECT_TRUE(platform::TempDirectory(folder));
  return folder + name;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(SeenListTest, TheFileIsReplacedWholeAndAForeignOneIsLeftAlone) {
  const std::string path = Scratch("tavrel-seen-test.txt");
  platform::RemoveFile(path);
  SeenList list;
  EXPECT_EQ(list.LoadFile(path), SeenList::Load::kOk) << "a missing file is an empty list";
  list.Select({"pop3://h", "u", ""}, "");
  list.Add("a1");
  ASSERT_TRUE(list.SaveFile(path));
  list.Add("a2");
  ASSERT_TRUE(list.SaveFile(path));
  EXPECT_FALSE(platform::PathExists(path + ".new"));
  SeenList loaded;
  ASSERT_EQ(loaded.LoadFile(path), SeenList::Load::kOk);
  loaded.Select({"pop3://h", "u", ""}, "");
  EXPECT_TRUE(loaded.Contains("a1"));
  EXPECT_TRUE(loaded.Contains("a2"));

  // Someone's own notes under that name: refused, not a byte changed.
  const std::string notes = "my notes\nline two\n";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << notes;
  }
  EXPECT_EQ(loaded.LoadFile(path), SeenList::Load::kForeign);
  EXPECT_EQ(ReadAll(path), notes);
  // An empty file, as a script that reserved the name leaves, is an empty list.
  { std::ofstream out(path, std::ios::binary | std::ios::trunc); }
  EXPECT_EQ(loaded.LoadFile(path), SeenList::Load::kOk);
  EXPECT_EQ(loaded.Count(), 0u);
  platform::RemoveFile(path);
  // Nowhere to write: false, and nothing left behind.
  const std::string nowhere = Scratch("tavrel-no-such-folder") + "/" + "seen.txt";
  EXPECT_FALSE(list.SaveFile(nowhere));
}

}  // namespace
}  // namespace tavrel::host
