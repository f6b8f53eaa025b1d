// Dialog template reader. Templates are little-endian sequences of 16-bit
// words; strings are zero-ended UTF-16, and the menu and class fields are
// each either absent (0), an ordinal (0xFFFF then one word) or a string.
#include "platform/dialog_template.h"

#include <cstdint>
#include <utility>

namespace tavrel::platform {

namespace {

constexpr std::uint32_t kSetFont = 0x40;  // DS_SETFONT, also part of DS_SHELLFONT

class Cursor {
 public:
  Cursor(const void* data, std::size_t size)
      : bytes_(static_cast<const unsigned char*>(data)), size_(data ? size : 0) {}

  bool Word(std::uint16_t& value) {
    if (size_ - at_ < 2) return false;
    value = static_cast<std::uint16_t>(bytes_[at_] | bytes_[at_ + 1] << 8);
    at_ += 2;
    return true;
  }
  bool Dword(std::uint32_t& value) {
    std::uint16_t low = 0, high = 0;
    if (!Word(low) || !Word(high)) return false;
    value = low | static_cast<std::uint32_t>(high) << 16;
    return true;
  }
  bool Skip(std::size_t bytes) {
    if (size_ - at_ < bytes) return false;
    at_ += bytes;
    return true;
  }
  bool String(std::u16string* text) {
    for (std::uint16_t unit = 0;;) {
      if (!Word(unit)) return false;
      if (unit == 0) return true;
      if (text) text->push_back(static_cast<char16_t>(unit));
    }
  }
  // A menu or class field.
  bool NameOrOrdinal() {
    std::uint16_t first = 0;
    if (!Word(first)) return false;
    if (first == 0) return true;
    if (first == 0xFFFF) return Skip(2);
    return String(nullptr);
  }

 private:
  const unsigned char* bytes_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

bool ReadDialogTemplate(const void* data, std::size_t size, DialogTemplateFacts& facts) {
  facts = DialogTemplateFacts{};
  Cursor in(data, size);
  std::uint16_t version = 0, signature = 0;
  if (!in.Word(version) || !in.Word(signature)) return false;
  const bool extended = version == 1 && signature == 0xFFFF;
  std::uint32_t style = 0;
  if (extended) {
    // helpID, exStyle, style
    if (!in.Skip(8) || !in.Dword(style)) return false;
  } else {
    style = version | static_cast<std::uint32_t>(signature) << 16;
    if (!in.Skip(4)) return false;  // exStyle
  }
  std::uint16_t items = 0, x = 0, y = 0, cx = 0, cy = 0;
  if (!in.Word(items) || !in.Word(x) || !in.Word(y) || !in.Word(cx) || !in.Word(cy)) return false;
  if (!in.NameOrOrdinal() || !in.NameOrOrdinal() || !in.String(nullptr)) return false;
  facts.cx = static_cast<std::int16_t>(cx);
  facts.cy = static_cast<std::int16_t>(cy);
  if (!(style & kSetFont)) return true;
  std::uint16_t points = 0;
  if (!in.Word(points)) return false;
  if (extended && !in.Skip(4)) return false;  // weight, italic, charset
  std::u16string face;
  if (!in.String(&face)) return false;
  facts.hasFont = true;
  facts.pointSize = points;
  facts.faceName = std::move(face);
  return true;
}

}  // namespace tavrel::platform
