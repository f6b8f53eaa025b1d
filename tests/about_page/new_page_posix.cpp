// The page through the server's own class object, as libAddIn.so gives it.
#include "about_page/page_site.h"
#include "server/entry_points.h"
#include "server/module.h"

namespace tavrel::about_test {

IPropertyPage* NewPage() {
  IClassFactory* factory = nullptr;
  if (FAILED(DllGetClassObject(server::CLSID_AddIn, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory))))
    return nullptr;
  IPropertyPage* page = nullptr;
  factory->CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&page));
  factory->Release();
  return page;
}

}  // namespace tavrel::about_test
