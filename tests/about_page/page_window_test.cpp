// The page as a property frame drives it on Windows: created inside a real
// top-level window (under Xvfb), moved, shown, its dirty flag and status
// calls, keyboard handling, and its size as the dialog manager itself maps
// the template's units.
#include <gtest/gtest.h>

#include <string>

#include "about_page/page_site.h"

namespace tavrel::about_test {
namespace {

// Drives the page through IPropertyPage inside a real host window and judges it by its return
// codes and by what the window manager reports. The fixture makes the page, a recording site and
// the frame for each test and hands over the site before the test body runs. Tests then activate
// the page in the frame, look its dialog up as a child window and read its style, place and
// children. Flags sent to the site pile up over a whole test, so the expected lists hold earlier
// calls too.
class Frame {
 public:
  Frame() {
    window = CreateWindowExW(0, L"STATIC", L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  ~Frame() {
    if (window) DestroyWindow(window);
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  // The page: the one dialog-class child.
  HWND Page() const { return FindWindowExW(window, nullptr, MAKEINTRESOURCEW(32770), nullptr); }
  HWND window;
};

RECT ChildRect(HWND child) {
  // GetWindowRect answers in screen coordinates, while Activate and Move are given places relative
  // to the parent. Mapping from null, the screen, to the parent treats the RECT as two points, so
  // a page placed at 10, 20 reads back as 10, 20 wherever the frame stands.
  RECT rect{};
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

class PageWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(page, nullptr);
    ASSERT_NE(frame.window, nullptr) << "no window: is there a display?";
    ASSERT_EQ(page->SetPageSite(&site), S_OK);
  }
  void TearDown() override {
    // gtest calls TearDown even after a failed SetUp, so the page may be null here.
    if (!page) return;
    page->Deactivate();
    // The site is a plain fixture member, so the page must let go of it before the fixture is
    // destroyed.
    page->SetPageSite(nullptr);
    page->Release();
  }
  IPropertyPage* page = NewPage();
  PageSite site;
  Frame frame;
  RECT rect{10, 20, 410, 300};
};

TEST_F(PageWindowTest, WindowMethodsNeedAnActivePage) {
  MSG message{frame.window, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
  EXPECT_EQ(page->Show(SW_SHOW), E_UNEXPECTED);
  EXPECT_EQ(page->Move(&rect), E_UNEXPECTED);
  // Without a page window the answer is E_UNEXPECTED even for a null rectangle; once a window
  // exists the same call gives E_POINTER.
  EXPECT_EQ(page->Move(nullptr), E_UNEXPECTED);
  EXPECT_EQ(page->TranslateAccelerator(&message), S_FALSE);
  EXPECT_EQ(page->Activate(frame.window, nullptr, TRUE), E_POINTER);
  EXPECT_EQ(frame.Page(), nullptr);
}

TEST_F(PageWindowTest, ActivateMakesAHiddenChildHoldingTheAboutText) {
  ASSERT_EQ(page->Activate(frame.window, &rect, TRUE), S_OK);
  const HWND dialog = frame.Page();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(GetParent(dialog), frame.window);
  const LONG style = GetWindowLongW(dialog, GWL_STYLE);
  EXPECT_TRUE(style & WS_CHILD);
  EXPECT_FALSE(style & WS_VISIBLE);
  const RECT placed = ChildRect(dialog);
  EXPECT_EQ(placed.left, rect.left);
  EXPECT_EQ(placed.top, rect.top);
  EXPECT_EQ(placed.right, rect.right);
  EXPECT_EQ(placed.bottom, rect.bottom);

  const HWND text = GetWindow(dialog, GW_CHILD);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(GetWindow(text, GW_HWNDNEXT), nullptr);  // the only control
  // Cut to 16 bits so that an id read back as -1 or as 0xFFFF compares equal.
  EXPECT_EQ(static_cast<WORD>(GetDlgCtrlID(text)), 0xFFFF);
  wchar_t buffer[256] = {};
  GetWindowTextW(text, buffer, 256);
  EXPECT_EQ(std::wstring(buffer), L"Компонента электронной почты\r\n© Команда разработчиков, 2026");
  wchar_t className[32] = {};
  GetClassNameW(text, className, 32);
  EXPECT_EQ(_wcsicmp(className, L"Static"), 0);

  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  EXPECT_EQ(site.statusChanges, std::vector<DWORD>{0});
}

TEST_F(PageWindowTest, ShowMoveAndDeactivate) {
  ASSERT_EQ(page->Activate(frame.window, &rect, FALSE), S_OK);
  const HWND dialog = frame.Page();
  EXPECT_EQ(page->Show(SW_SHOW), S_OK);
  // The frame is created without WS_VISIBLE, and IsWindowVisible also asks the parents, so the
  // dialog's own style bit is what proves that Show worked.
  EXPECT_TRUE(GetWindowLongW(dialog, GWL_STYLE) & WS_VISIBLE);
  const RECT moved{5, 6, 305, 206};
  EXPECT_EQ(page->Move(&moved), S_OK);
  const RECT placed = ChildRect(dialog);
  EXPECT_EQ(placed.left, 5);
  EXPECT_EQ(placed.bottom, 206);
  EXPECT_EQ(page->Move(nullptr), E_POINTER);
  EXPECT_EQ(page->Show(SW_HIDE), S_OK);
  EXPECT_FALSE(IsWindowVisible(dialog));
  EXPECT_EQ(page->Deactivate(), S_OK);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(page->Show(SW_SHOW), E_UNEXPECTED);
  EXPECT_EQ(page->Deactivate(), S_OK);
}

TEST_F(PageWindowTest, CommandsMakeThePageDirtyUntilItIsMadeAgain) {
  ASSERT_EQ(page->Activate(frame.window, &rect, TRUE), S_OK);
  HWND dialog = frame.Page();
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1, 1), 0);  // a notification: not a change
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  // Same id as the message above, but with a zero notification code in the high word: this one
  // counts as a change and sends status 3.
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
  EXPECT_EQ(page->IsPageDirty(), S_OK);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(2, 0), 0);  // already dirty: no call
  // Apply reports success without clearing the dirty flag.
  EXPECT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(page->IsPageDirty(), S_OK);
  EXPECT_EQ(site.statusChanges, (std::vector<DWORD>{0, 3}));

  // A new page window starts clean: the change, then the fresh page's state.
  ASSERT_EQ(page->Activate(frame.window, &rect, TRUE), S_OK);
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  EXPECT_EQ(site.statusChanges, (std::vector<DWORD>{0, 3, 0, 0}));
  EXPECT_NE(frame.Page(), nullptr);
  EXPECT_FALSE(IsWindow(dialog));  // the first one went
}

TEST_F(PageWindowTest, ExtendedStyleKeepsControlParent) {
  ASSERT_EQ(page->Activate(frame.window, &rect, TRUE), S_OK);
  const HWND dialog = frame.Page();
  SetWindowLongW(dialog, GWL_EXSTYLE, 0);
  EXPECT_TRUE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
  // Asking for another bit shows that the page adds its own to the requested style instead of
  // refusing the change.
  SetWindowLongW(dialog, GWL_EXSTYLE, WS_EX_CLIENTEDGE);
  const LONG extended = GetWindowLongW(dialog, GWL_EXSTYLE);
  EXPECT_TRUE(extended & WS_EX_CONTROLPARENT);
  EXPECT_TRUE(extended & WS_EX_CLIENTEDGE);
}

TEST_F(PageWindowTest, DialogTakesItsOwnKeysAndMouseOnly) {
  ASSERT_EQ(page->Activate(frame.window, &rect, TRUE), S_OK);
  const HWND dialog = frame.Page();
  const HWND text = GetWindow(dialog, GW_CHILD);
  // Acceptance needs both a window of the page, the dialog or its child, and a message within
  // 0x100 to 0x108 or 0x200 to 0x209; several rows sit on the edges or one step past them.
  struct Row {
    HWND window;
    UINT message;
    HRESULT expected;
  } rows[] = {
      {dialog, WM_KEYDOWN, S_OK},         // 0x100
      {text, WM_KEYUP, S_OK},             // 0x101
      {dialog, 0x108, S_OK},              // top of the keyboard range
      {dialog, WM_MOUSEMOVE, S_OK},       // 0x200
      {dialog, 0x209, S_OK},              // top of the mouse range
      {dialog, 0x109, S_FALSE},           // just past the keyboard range
      {dialog, WM_MOUSEWHEEL, S_FALSE},   // 0x20A
      {dialog, WM_PAINT, S_FALSE},
      {frame.window, WM_KEYDOWN, S_FALSE},  // not the page's
  };
  for (const Row& row : rows) {
    MSG message{row.window, row.message, VK_TAB, 0, 0, {0, 0}};
    EXPECT_EQ(page->TranslateAccelerator(&message), row.expected) << std::hex << row.message;
  }
  EXPECT_EQ(page->TranslateAccelerator(nullptr), E_POINTER);
}

// The dialog manager maps dialog units with the template's font; the page
// must announce the size the frame will find.
TEST_F(PageWindowTest, PageInfoSizeIsTheDialogManagersMapping) {
  ASSERT_EQ(page->Activate(frame.window, &rect, TRUE), S_OK);
  // MapDialogRect converts dialog units in place with the dialog's actual font. Base units of 6 by
  // 13 would give 260 * 6 / 4 = 390 and 154 * 13 / 8 = 250.25, so 250.
  RECT units{0, 0, 260, 154};
  ASSERT_TRUE(MapDialogRect(frame.Page(), &units));
  PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(info.size.cx, units.right);
  EXPECT_EQ(info.size.cy, units.bottom);
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszDocString);
  CoTaskMemFree(info.pszHelpFile);
  // The same without a page window.
  page->Deactivate();
  PROPPAGEINFO again{};
  ASSERT_EQ(page->GetPageInfo(&again), S_OK);
  EXPECT_EQ(again.size.cx, units.right);
  EXPECT_EQ(again.size.cy, units.bottom);
  CoTaskMemFree(again.pszTitle);
  CoTaskMemFree(again.pszDocString);
  CoTaskMemFree(again.pszHelpFile);
}

}  // namespace
}  // namespace tavrel::about_test
