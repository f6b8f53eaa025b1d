// Dialogs and module resources on Windows. Resources come from the module
// that holds this code, so the DLL finds its own even inside another
// program's process.
#include <cstdint>
#include <new>
#include <vector>

#include "platform/dialog.h"
#include "platform/dialog_template.h"

namespace tavrel::platform {

namespace {

HMODULE ThisModule() {
  HMODULE module = nullptr;
  // The lookup goes by an address inside this code rather than by a file name, and the unchanged
  // reference count means no FreeLibrary is owed for the handle.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// The dialog manager's rule: the average width over the 52 letters, rounded,
// and the line height with its leading.
bool FontBaseUnits(const DialogTemplateFacts& facts, int& width, int& height) {
  HDC screen = GetDC(nullptr);
  if (!screen) return false;
  LOGFONTW font{};
  // A negative height asks for the character height without internal leading: 8 points at 96 dpi
  // give MulDiv(8, 96, 72) = 11, so -11.
  font.lfHeight = -MulDiv(facts.pointSize, GetDeviceCaps(screen, LOGPIXELSY), 72);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  // Copies at most LF_FACESIZE - 1 characters, so the zeroed structure always keeps its
  // terminator.
  for (std::size_t i = 0; i < facts.faceName.size() && i + 1 < LF_FACESIZE; ++i)
    font.lfFaceName[i] = static_cast<wchar_t>(facts.faceName[i]);
  HFONT handle = CreateFontIndirectW(&font);
  if (!handle) {
    ReleaseDC(nullptr, screen);
    return false;
  }
  const HGDIOBJ previous = SelectObject(screen, handle);
  static constexpr wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  TEXTMETRICW metrics{};
  SIZE extent{};
  const bool measured = GetTextMetricsW(screen, &metrics) &&
                        GetTextExtentPoint32W(screen, kLetters, 52, &extent);
  // The old font goes back first, because a font must not be deleted while a device context still
  // has it selected.
  SelectObject(screen, previous);
  DeleteObject(handle);
  ReleaseDC(nullptr, screen);
  if (!measured) return false;
  // Adding half of 52 rounds to nearest: an extent of 337 gives 6, 338 gives 7.
  width = (extent.cx + 26) / 52;
  height = metrics.tmHeight + metrics.tmExternalLeading;
  return true;
}

struct Binding {
  DialogEventHandler handler;
  void* context;
};

// A dialog procedure's return value mostly says whether it handled the message; the sender's
// result travels in DWLP_MSGRESULT, set last because nested messages can overwrite it.
INT_PTR Answer(HWND window, LRESULT result) {
  SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
  return TRUE;
}

INT_PTR CALLBACK PageProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG has stored the copy, and for good if that allocation failed; commands
  // are then left unhandled.
  auto* binding = reinterpret_cast<Binding*>(GetWindowLongPtrW(window, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      // The window keeps its own copy, freed with it however it goes.
      const Binding& given = *reinterpret_cast<const Binding*>(lParam);
      // Stored before the handler runs, so a command raised during initialisation already finds
      // its binding.
      SetWindowLongPtrW(window, DWLP_USER,
                        reinterpret_cast<LONG_PTR>(new (std::nothrow) Binding(given)));
      given.handler(given.context, DialogEvent::Initialised);
      return FALSE;  // result 0: the focus is the page site's business
    }
    case WM_COMMAND:
      if (HIWORD(wParam) != 0 || !binding) return FALSE;
      binding->handler(binding->context, DialogEvent::Command);
      return Answer(window, 0);
    case WM_STYLECHANGING:
      // Tab navigation in the site's frame reaches into the page only so.
      if (static_cast<int>(wParam) != GWL_EXSTYLE) return Answer(window, 1);
      reinterpret_cast<STYLESTRUCT*>(lParam)->styleNew |= WS_EX_CONTROLPARENT;
      return Answer(window, 0);
    case WM_NCDESTROY:
      // The slot is cleared before the delete, so no later message can pick up a dangling pointer.
      SetWindowLongPtrW(window, DWLP_USER, 0);
      delete binding;
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

OleString ModuleString(UINT id, std::size_t maxLength) {
  // LoadStringW counts the terminator in its buffer size and cuts longer strings to fit. The extra
  // element also keeps the size above 0, which would request a pointer to the resource instead of
  // a copy.
  std::vector<wchar_t> buffer(maxLength + 1, L'\0');
  const int length =
      LoadStringW(ThisModule(), id, buffer.data(), static_cast<int>(buffer.size()));
  return length > 0 ? OleString(buffer.data(), static_cast<std::size_t>(length)) : OleString();
}

bool DialogPixelSize(UINT id, SIZE& size) {
  const HMODULE module = ThisModule();
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5));  // RT_DIALOG
  if (!found) return false;
  const HGLOBAL loaded = LoadResource(module, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  DialogTemplateFacts facts;
  if (!data || !ReadDialogTemplate(data, SizeofResource(module, found), facts)) return false;
  int width = 0, height = 0;
  if (!facts.hasFont || !FontBaseUnits(facts, width, height)) {
    const LONG units = GetDialogBaseUnits();
    width = LOWORD(units);
    height = HIWORD(units);
  }
  // A horizontal unit is a quarter of the base width, a vertical one an eighth of the base height.
  // With base units 6 by 13, 200 by 100 units become 300 by 163 pixels, 162.5 being rounded up.
  size.cx = MulDiv(facts.cx, width, 4);
  size.cy = MulDiv(facts.cy, height, 8);
  return true;
}

HWND CreateChildDialog(UINT id, HWND parent, DialogEventHandler handler, void* context) {
  // A local is enough: WM_INITDIALOG arrives before CreateDialogParamW returns, and PageProcedure
  // copies the binding there.
  const Binding binding{handler, context};
  return CreateDialogParamW(ThisModule(), MAKEINTRESOURCEW(id), parent, PageProcedure,
                            reinterpret_cast<LPARAM>(&binding));
}

void DestroyDialog(HWND window) {
  if (window && IsWindow(window)) DestroyWindow(window);
}

void MoveDialog(HWND window, const RECT& rect) {
  MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

void ShowDialog(HWND window, UINT command) { ShowWindow(window, static_cast<int>(command)); }

// After true the message has already been processed, so the caller must not translate or dispatch
// it again.
bool DialogMessage(HWND window, MSG& message) { return IsDialogMessageW(window, &message) != 0; }

void ShowContextHelp(HWND window, const OleString& path) {
  // The length -1 includes the terminator in the count, so this measuring call sizes the buffer
  // for a complete C string.
  const int bytes =
      WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return;
  std::vector<char> ansi(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, ansi.data(), bytes, nullptr, nullptr);
  WinHelpA(window, ansi.data(), HELP_CONTEXTPOPUP, 0);
}

}  // namespace tavrel::platform
