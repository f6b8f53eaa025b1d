// Without dialogs: the window methods are not implemented, and the page's
// size follows the template with the base units of its font on a 96-dpi
// Windows screen (6 x 13 pixels for 8-point MS Sans Serif).
#include <gtest/gtest.h>

#include "about_page/page_site.h"

namespace tavrel::about_test {
namespace {

TEST(PageWithoutDialogs, WindowMethodsAreNotImplemented) {
  IPropertyPage* page = NewPage();
  ASSERT_NE(page, nullptr);
  const RECT rect{0, 0, 390, 250};
  MSG message{};
  message.message = 0x100;
  EXPECT_EQ(page->Activate(nullptr, &rect, FALSE), E_NOTIMPL);
  EXPECT_EQ(page->Show(5), E_NOTIMPL);
  EXPECT_EQ(page->Move(&rect), E_NOTIMPL);
  EXPECT_EQ(page->Help(u"/tmp"), E_NOTIMPL);
  EXPECT_EQ(page->TranslateAccelerator(&message), E_NOTIMPL);
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  page->Release();
}

TEST(PageWithoutDialogs, SizeIsTheTemplateInFixedBaseUnits) {
  IPropertyPage* page = NewPage();
  ASSERT_NE(page, nullptr);
  PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(info.size.cx, 390);  // 260 * 6 / 4
  EXPECT_EQ(info.size.cy, 250);  // 154 * 13 / 8, rounded
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszDocString);
  CoTaskMemFree(info.pszHelpFile);
  page->Release();
}

}  // namespace
}  // namespace tavrel::about_test
