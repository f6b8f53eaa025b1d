// The template reader over both template forms, with the menu and class
// fields in each of their three shapes, with and without a font; and every
// template cut short at each byte is refused rather than over-read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog_template.h"

namespace tavrel::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first whatever the host's byte order, as templates are stored; Dword likewise puts its
// low word first, so 0x40000040 becomes 40 00 00 40.
void Word(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void Dword(Bytes& out, std::uint32_t value) {
  Word(out, static_cast<std::uint16_t>(value & 0xFFFF));
  Word(out, static_cast<std::uint16_t>(value >> 16));
}
void String(Bytes& out, std::u16string_view text) {
  for (char16_t unit : text) Word(out, unit);
  Word(out, 0);
}

enum class Field { None, Ordinal, Named };
// An ordinal is marked by 0xFFFF and takes two words, a name runs to its zero word, and an absent
// field is a single zero word, the same bytes as an empty string.
void NameOrOrdinal(Bytes& out, Field field) {
  if (field == Field::Ordinal) {
    Word(out, 0xFFFF);
    Word(out, 0x0081);
  } else if (field == Field::Named) {
    String(out, u"Name");
  } else {
    Word(out, 0);
  }
}

// expectFont is stated by hand rather than worked out from style, so the expectation does not rest
// on the bit test that Build uses.
struct Case {
  const char* name;
  bool extended;
  std::uint32_t style;
  Field menu;
  Field windowClass;
  std::u16string title;
  int cx, cy;
  bool expectFont;
};

// The bytes end with the title or the face name, although the item count says one.
// RefusesEveryTruncation relies on this: with item data appended, some cuts would still hold
// everything the reader needs.
Bytes Build(const Case& c) {
  Bytes out;
  if (c.extended) {
    Word(out, 1);
    Word(out, 0xFFFF);
    Dword(out, 0);  // help id
    Dword(out, 0);  // extended style
    Dword(out, c.style);
  } else {
    Dword(out, c.style);
    Dword(out, 0);
  }
  Word(out, 1);  // one item, never read
  Word(out, 0);
  Word(out, 0);
  Word(out, static_cast<std::uint16_t>(c.cx));
  Word(out, static_cast<std::uint16_t>(c.cy));
  NameOrOrdinal(out, c.menu);
  NameOrOrdinal(out, c.windowClass);
  String(out, c.title);
  // Bit 0x40 alone decides whether font fields follow, so style 0x40000048 has them too. The
  // extended form puts four more bytes between the point size and the face name.
  if (c.style & 0x40) {
    Word(out, 8);
    if (c.extended) {
      Word(out, 400);
      out.push_back(0);
      out.push_back(1);
    }
    String(out, u"MS Sans Serif");
  }
  return out;
}

const Case kCases[] = {
    {"classic page", false, 0x40000040, Field::None, Field::None, u"", 260, 154, true},
    {"classic, all fields", false, 0x40000040, Field::Named, Field::Ordinal, u"Заголовок", 10, 20,
     true},
    {"classic, no font", false, 0x40000000, Field::Ordinal, Field::Named, u"T", 260, 154, false},
    {"extended page", true, 0x40000040, Field::None, Field::None, u"", 260, 154, true},
    {"extended shell font", true, 0x40000048, Field::Named, Field::Named, u"Title", 300, 200, true},
    {"extended, no font", true, 0x40000000, Field::Ordinal, Field::Ordinal, u"", 5, 6, false},
};

// Without a font the reader must report size 0 and an empty name. The facts are fresh for each
// case, so no value carries over from the one before.
TEST(DialogTemplate, ReadsSizeAndFontOfEachForm) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = Build(c);
    DialogTemplateFacts facts;
    ASSERT_TRUE(ReadDialogTemplate(bytes.data(), bytes.size(), facts));
    EXPECT_EQ(facts.cx, c.cx);
    EXPECT_EQ(facts.cy, c.cy);
    EXPECT_EQ(facts.hasFont, c.expectFont);
    EXPECT_EQ(facts.pointSize, c.expectFont ? 8 : 0);
    EXPECT_EQ(facts.faceName, c.expectFont ? u"MS Sans Serif" : u"");
  }
}

// "classic page" is 54 bytes: 18 up to the size, 6 for the three empty fields, 2 for the point
// size and 28 for the face name. Lengths 0 to 53 must fail; the full length is left to the test
// above.
TEST(DialogTemplate, RefusesEveryTruncation) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = Build(c);
    for (std::size_t size = 0; size < bytes.size(); ++size) {
      // A copy of exactly size bytes, so a sanitizer sees any over-read.
      const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
      DialogTemplateFacts facts;
      EXPECT_FALSE(ReadDialogTemplate(cut.data(), cut.size(), facts)) << size;
    }
  }
  DialogTemplateFacts facts;
  // A null pointer must be refused even when the stated size is not zero.
  EXPECT_FALSE(ReadDialogTemplate(nullptr, 100, facts));
}

}  // namespace
}  // namespace tavrel::platform
