// IMAP folder names in modified UTF-7, both ways, from windows-1251 text.
#include <gtest/gtest.h>

#include <string>

#include "charset/mailbox_name.h"

namespace tavrel::charset {
namespace {

TEST(MailboxNameTest, BothWays) {
  const struct {
    std::string cp1251;
    std::string wire;
  } rows[] = {
      {"INBOX", "INBOX"},
      {"", ""},
      {"\xC7\xE0\xEA\xE0\xE7\xFB", "&BBcEMAQ6BDAENwRL-"},        // Заказы
      {"\xC7\xE0\xEA\xE0\xE7\xFB 2026", "&BBcEMAQ6BDAENwRL- 2026"},
      {"a&b", "a&-b"},
      {"&", "&-"},
      {"\xB8", "&BFE-"},                                          // ё
      {"\xE0\xE1\xE2", "&BDAEMQQy-"},                             // абв: 48 bits, no padding
      {"x\xE0y\xE1", "x&BDA-y&BDE-"},
      {"\x97", "&IBQ-"},                                          // em dash
      {"~/.", "~/."},
      {"\x3F\xFF", "?&BE8-"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(EncodeMailboxName(row.cp1251), row.wire) << row.wire;
    std::string back;
    EXPECT_TRUE(DecodeMailboxName(row.wire, back)) << row.wire;
    EXPECT_EQ(back, row.cp1251) << row.wire;
  }
  // Broken forms: an open run, a character outside base64, bits left over,
  // ASCII inside a run, a character windows-1251 lacks (U+4E2D).
  for (const char* wire : {"&BBc", "&BB!-", "&BBcE-", "&AGE-", "&Ti0-", "a\x01"}) {
    std::string back;
    EXPECT_FALSE(DecodeMailboxName(wire, back)) << wire;
  }
}

}  // namespace
}  // namespace tavrel::charset
