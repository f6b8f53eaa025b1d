// The about page's window and the module resources it is built from: the
// component's own string table and dialog templates. Linux has neither
// dialogs nor resources: the strings and the template's size come from
// built-in copies of the same resource facts, and no window is ever made.
#pragma once

#include <cstddef>
#include <string>

#include "platform/com.h"

namespace tavrel::platform {

using OleString = std::basic_string<OLECHAR>;

#ifdef _WIN32
inline constexpr bool kHasDialogs = true;
#else
inline constexpr bool kHasDialogs = false;
#endif

// String id of the module that holds this code, at most maxLength
// characters; empty when the module has no such string.
OleString ModuleString(UINT id, std::size_t maxLength);

// The pixel size of the module's dialog template id: its dialog units
// scaled by the base units of the template's font on the screen, or by the
// system's dialog base units when it names none or the font cannot be made.
// False when the template cannot be found or read.
bool DialogPixelSize(UINT id, SIZE& size);

enum class DialogEvent {
  Initialised,  // WM_INITDIALOG
  Command,      // WM_COMMAND with notification code 0
};
using DialogEventHandler = void (*)(void* context, DialogEvent event);

// The module's dialog template id as a hidden modeless child of parent, its
// events passed to handler with context until the window is destroyed. The
// window keeps WS_EX_CONTROLPARENT whatever its parent sets. Null when it
// cannot be made.
HWND CreateChildDialog(UINT id, HWND parent, DialogEventHandler handler, void* context);
// Nothing happens for a window that no longer exists.
void DestroyDialog(HWND window);
void MoveDialog(HWND window, const RECT& rect);  // repainted
void ShowDialog(HWND window, UINT command);
// Keyboard navigation for the dialog: true when it took the message.
bool DialogMessage(HWND window, MSG& message);
// A context pop-up from the help file at path (converted to the ANSI code
// page), help context 0.
void ShowContextHelp(HWND window, const OleString& path);

}  // namespace tavrel::platform
