// No dialogs on Linux. The page's strings and its template's size come from
// the resource facts the Windows build compiles into the DLL; the size uses
// the base units that 8-point MS Sans Serif has on a 96-dpi Windows screen.
#include <cstdint>

#include "platform/dialog.h"
#include "resources/about_page.h"

namespace tavrel::platform {

namespace {

constexpr int kBaseUnitWidth = 6;
constexpr int kBaseUnitHeight = 13;

// Windows' MulDiv for the non-negative values used here: rounded to nearest.
int ScaleRounded(int value, int numerator, int denominator) {
  return static_cast<int>((static_cast<std::int64_t>(value) * numerator + denominator / 2) /
                          denominator);
}

}  // namespace

OleString ModuleString(UINT id, std::size_t maxLength) {
  if (id != TAVREL_IDS_PAGE_TITLE) return {};
  return OleString(u"" TAVREL_PAGE_TITLE_TEXT).substr(0, maxLength);
}

bool DialogPixelSize(UINT id, SIZE& size) {
  if (id != TAVREL_IDD_ABOUT_PAGE) return false;
  size.cx = ScaleRounded(TAVREL_ABOUT_PAGE_CX, kBaseUnitWidth, 4);
  size.cy = ScaleRounded(TAVREL_ABOUT_PAGE_CY, kBaseUnitHeight, 8);
  return true;
}

HWND CreateChildDialog(UINT, HWND, DialogEventHandler, void*) { return nullptr; }
void DestroyDialog(HWND) {}
void MoveDialog(HWND, const RECT&) {}
void ShowDialog(HWND, UINT) {}
bool DialogMessage(HWND, MSG&) { return false; }
void ShowContextHelp(HWND, const OleString&) {}

}  // namespace tavrel::platform
