// The page by ProgID from the registered AddIn.dll, as a host creates it.
#include "about_page/page_site.h"

namespace tavrel::about_test {

namespace {
// COM for the whole test program, started before the first page is made.
struct ComApartment {
  ComApartment() { CoInitialize(nullptr); }
  ~ComApartment() { CoUninitialize(); }
};
}  // namespace

IPropertyPage* NewPage() {
  static ComApartment apartment;
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(L"AddIn.Tavrel", &clsid))) return nullptr;
  IPropertyPage* page = nullptr;
  CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                   reinterpret_cast<void**>(&page));
  return page;
}

}  // namespace tavrel::about_test
