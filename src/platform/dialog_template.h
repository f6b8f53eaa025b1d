// Reads what a page's size depends on out of a dialog template in memory:
// its size in dialog units and, when the template names one, its font.
// Both the classic and the extended template forms are read. Never reads
// past the given size: a template cut short gives false.
#pragma once

#include <cstddef>
#include <string>

namespace tavrel::platform {

struct DialogTemplateFacts {
  int cx = 0;  // dialog units
  int cy = 0;
  bool hasFont = false;  // DS_SETFONT: a point size and face follow the title
  int pointSize = 0;
  std::u16string faceName;
};

bool ReadDialogTemplate(const void* data, std::size_t size, DialogTemplateFacts& facts);

}  // namespace tavrel::platform
