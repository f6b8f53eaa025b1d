// The page methods that behave alike with and without dialogs: the site and
// the objects it holds, the dirty flag, Apply, and the page information.
#include <gtest/gtest.h>

#include <string>

#include "about_page/page_site.h"

namespace tavrel::about_test {
namespace {

// A null pointer becomes "(null)", so a check against an empty string fails for a missing string
// instead of reading through null.
std::u16string Text(LPCOLESTR text) {
  return text ? std::u16string(reinterpret_cast<const char16_t*>(text)) : u"(null)";
}

// Each test gets its own page, made before SetUp runs. TearDown runs even when SetUp fails, hence
// its null check; a test that releases the page itself must set the pointer to null to avoid a
// second release.
class PageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(page, nullptr); }
  void TearDown() override {
    if (page) page->Release();
  }
  IPropertyPage* page = NewPage();
};

// A count of 2 is the test's own reference plus the page's. Even the site already held is refused,
// and only a null site clears the place for another; clearing twice is allowed.
TEST_F(PageTest, SiteIsHeldUntilClearedAndNotReplacedWhileHeld) {
  PageSite site, other;
  EXPECT_EQ(page->SetPageSite(&site), S_OK);
  EXPECT_EQ(site.references, 2u);
  EXPECT_EQ(page->SetPageSite(&other), E_UNEXPECTED);
  EXPECT_EQ(page->SetPageSite(&site), E_UNEXPECTED);
  EXPECT_EQ(other.references, 1u);
  EXPECT_EQ(site.references, 2u);
  EXPECT_EQ(page->SetPageSite(nullptr), S_OK);
  EXPECT_EQ(site.references, 1u);
  EXPECT_EQ(page->SetPageSite(nullptr), S_OK);
  EXPECT_EQ(page->SetPageSite(&other), S_OK);
  page->Release();  // the object gives a held site back when it goes
  page = nullptr;
  EXPECT_EQ(other.references, 1u);
  EXPECT_TRUE(site.statusChanges.empty());
}

TEST_F(PageTest, ObjectsAreHeldReplacedAndReleasedWithThePage) {
  Counted a, b, c;
  IUnknown* first[] = {&a, &b};
  EXPECT_EQ(page->SetObjects(2, first), S_OK);
  EXPECT_EQ(a.references, 2u);
  EXPECT_EQ(b.references, 2u);
  // The second set shares one object with the first: it must end at 2 again, neither lost nor
  // counted twice, while b falls back to 1.
  IUnknown* second[] = {&c, &a};
  EXPECT_EQ(page->SetObjects(2, second), S_OK);
  EXPECT_EQ(a.references, 2u);
  EXPECT_EQ(b.references, 1u);
  EXPECT_EQ(c.references, 2u);
  EXPECT_EQ(page->SetObjects(0, nullptr), E_POINTER);
  EXPECT_EQ(a.references, 1u) << "refused, but what was held is released first";
  EXPECT_EQ(c.references, 1u);
  // A null entry is accepted, and such a set still releases the objects held before it.
  IUnknown* none[] = {nullptr};
  EXPECT_EQ(page->SetObjects(1, none), S_OK);
  EXPECT_EQ(page->SetObjects(2, second), S_OK);
  EXPECT_EQ(page->SetObjects(1, none), S_OK);
  EXPECT_EQ(a.references, 1u);
  EXPECT_EQ(c.references, 1u);
  // Only the first entry counts here, so c alone is held when the page goes.
  EXPECT_EQ(page->SetObjects(1, second), S_OK);
  page->Release();
  page = nullptr;
  EXPECT_EQ(c.references, 1u);
}

TEST_F(PageTest, CleanPageStaysCleanThroughApplyAndDeactivate) {
  PageSite site;
  page->SetPageSite(&site);
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  EXPECT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  EXPECT_EQ(page->Deactivate(), S_OK);  // never activated: nothing to destroy
  EXPECT_EQ(page->Deactivate(), S_OK);
  EXPECT_TRUE(site.statusChanges.empty());
  // The site is a local that dies before TearDown releases the page, so the page must let go of it
  // here.
  page->SetPageSite(nullptr);
}

TEST_F(PageTest, PageInfoGivesTheTitleAndEmptyHelp) {
  PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(info.cb, sizeof(PROPPAGEINFO));
  EXPECT_EQ(Text(info.pszTitle), u"Страница свойств компоненты");
  EXPECT_EQ(Text(info.pszDocString), u"");
  EXPECT_EQ(Text(info.pszHelpFile), u"");
  EXPECT_EQ(info.dwHelpContext, 0u);
  EXPECT_GT(info.size.cx, 260);  // more than a pixel per dialog unit across
  EXPECT_GT(info.size.cy, 154);
  // The strings come from the COM task allocator and belong to the caller.
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszDocString);
  CoTaskMemFree(info.pszHelpFile);
  EXPECT_EQ(page->GetPageInfo(nullptr), E_POINTER);
}

#ifdef _WIN32
// The sum holds for 4-byte pointers: five 4-byte fields and an 8-byte size make 28.
TEST(PageInfoLayout, IsThe28ByteStructure) { EXPECT_EQ(sizeof(PROPPAGEINFO), 28u); }
#endif

}  // namespace
}  // namespace tavrel::about_test
