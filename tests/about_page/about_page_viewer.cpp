// Shows the about page as a property frame would: a top-level window titled
// with the page title, sized to the page, the page activated and shown in
// it. Prints "ready" once it is on screen, then runs until closed or, with
// a number of seconds as its argument, until that time is up.
#include <cstdio>
#include <cstdlib>

#include "about_page/page_site.h"

using tavrel::about_test::NewPage;

namespace {
LRESULT CALLBACK FrameProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY || (message == WM_TIMER && wParam == 1)) PostQuitMessage(0);
  return DefWindowProcW(window, message, wParam, lParam);
}
}  // namespace

int main(int argc, char** argv) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  IPropertyPage* page = NewPage();
  if (!page) {
    std::fprintf(stderr, "AddIn.Tavrel is not registered\n");
    return 1;
  }
  PROPPAGEINFO info{};
  if (FAILED(page->GetPageInfo(&info))) return 1;

  WNDCLASSW frameClass{};
  frameClass.lpfnWndProc = FrameProcedure;
  frameClass.hInstance = instance;
  frameClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  frameClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  frameClass.lpszClassName = L"AboutPageFrame";
  RegisterClassW(&frameClass);
  RECT outer{0, 0, info.size.cx, info.size.cy};
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
  AdjustWindowRect(&outer, style, FALSE);
  HWND frame = CreateWindowW(L"AboutPageFrame", info.pszTitle, style, 0, 0,
                             outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                             instance, nullptr);
  const RECT client{0, 0, info.size.cx, info.size.cy};
  page->Activate(frame, &client, TRUE);
  page->Show(SW_SHOW);
  ShowWindow(frame, SW_SHOW);
  UpdateWindow(frame);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 0;
  if (seconds > 0) SetTimer(frame, 1, static_cast<UINT>(seconds) * 1000, nullptr);
  std::printf("ready %ld %ld\n", outer.right - outer.left, outer.bottom - outer.top);
  std::fflush(stdout);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (page->TranslateAccelerator(&message) == S_OK) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  page->Deactivate();
  page->Release();
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszDocString);
  CoTaskMemFree(info.pszHelpFile);
  return 0;
}
