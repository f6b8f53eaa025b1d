// IPropertyPage: placeholders for the about page, answering E_NOTIMPL until
// the page is written. The vtable is complete so hosts can hold the interface.
#include "host/addin.h"

namespace tavrel::host {

HRESULT AddIn::SetPageSite(IPropertyPageSite*) { return E_NOTIMPL; }
HRESULT AddIn::Activate(HWND, LPCRECT, BOOL) { return E_NOTIMPL; }
HRESULT AddIn::Deactivate() { return E_NOTIMPL; }
HRESULT AddIn::GetPageInfo(PROPPAGEINFO*) { return E_NOTIMPL; }
HRESULT AddIn::SetObjects(ULONG, IUnknown**) { return E_NOTIMPL; }
HRESULT AddIn::Show(UINT) { return E_NOTIMPL; }
HRESULT AddIn::Move(LPCRECT) { return E_NOTIMPL; }
HRESULT AddIn::IsPageDirty() { return S_FALSE; }
HRESULT AddIn::Apply() { return S_OK; }
HRESULT AddIn::Help(LPCOLESTR) { return E_NOTIMPL; }
HRESULT AddIn::TranslateAccelerator(MSG*) { return S_FALSE; }

}  // namespace tavrel::host
