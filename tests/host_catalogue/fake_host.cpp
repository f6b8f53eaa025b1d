// The recording host connection of the tests.
#include "fake_host.h"

#include <cstring>

#include "tavrel-host/text.h"

namespace tavrel::testing {

// Plays the host for a component under test: QueryInterface hands out the callback interfaces, and
// what arrives through them is stored as UTF-8 in public vectors that tests read and clear. Calls
// with nothing to record return E_NOTIMPL or a plain success.
HRESULT FakeHost::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // Each base interface carries its own IUnknown, so one of them is fixed as the answer; COM
  // identity needs the same pointer for every IUnknown query.
  if (riid == IID_IUnknown || riid == IID_IDispatch) *ppv = static_cast<IDispatch*>(this);
  else if (riid == IID_IErrorLog) *ppv = static_cast<IErrorLog*>(this);
  else if (riid == IID_IStatusLine) *ppv = static_cast<IStatusLine*>(this);
  else if (riid == IID_IPropertyProfile) *ppv = static_cast<IPropertyProfile*>(this);
  else if (riid == IID_IAsyncEvent) *ppv = static_cast<IAsyncEvent*>(this);
  else return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

HRESULT FakeHost::GetTypeInfoCount(UINT* count) {
  if (count) *count = 0;
  return S_OK;
}
HRESULT FakeHost::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT FakeHost::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT FakeHost::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}

HRESULT FakeHost::AddError(LPCOLESTR pszPropName, EXCEPINFO* info) {
  ErrorReport report;
  // Only whether the name was null is kept, not its text. A null info still adds a report, with
  // wCode 0 and empty strings, so the count of reports matches the count of calls.
  report.propertyNameNull = pszPropName == nullptr;
  if (info != nullptr) {
    report.wCode = info->wCode;
    report.source = Utf8(info->bstrSource);
    report.description = Utf8(info->bstrDescription);
  }
  reports.push_back(report);
  return S_OK;
}

HRESULT FakeHost::SetStatusLine(BSTR text) {
  statusTexts.push_back(Utf8(text));
  // Runs after the text is stored, so the callback finds it as the last entry of statusTexts.
  if (onStatus) onStatus();
  return S_OK;
}
HRESULT FakeHost::ResetStatusLine() {
  statusTexts.emplace_back();
  return S_OK;
}

HRESULT FakeHost::Read(LPCOLESTR, VARIANT*, IErrorLog*) { return E_NOTIMPL; }
HRESULT FakeHost::Write(LPCOLESTR, VARIANT*) { return E_NOTIMPL; }
HRESULT FakeHost::RegisterProfileAs(BSTR name) {
  profiles.push_back(Utf8(name));
  return S_OK;
}

HRESULT FakeHost::SetEventBufferDepth(LONG) { return S_OK; }
HRESULT FakeHost::GetEventBufferDepth(LONG* depth) {
  if (depth) *depth = 1;
  return S_OK;
}
HRESULT FakeHost::ExternalEvent(BSTR, BSTR, BSTR) { return S_OK; }
HRESULT FakeHost::CleanBuffer() { return S_OK; }

std::string Utf8(const OLECHAR* text) { return tools::BstrToUtf8(const_cast<BSTR>(text)); }

BSTR MakeBstr(const std::string& utf8) { return tools::Utf8ToBstr(utf8); }

}  // namespace tavrel::testing
