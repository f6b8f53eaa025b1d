// The test host connection.
#include "fake_host.h"

namespace tavrel::host::testing {

// Plays the host's side of the connection: it hands out the callback interfaces a test has offered
// and stores what arrives through them in vectors, in call order. Text copies each BSTR by its
// stored length, so a test can compare it after the caller has freed the string. A null BSTR
// becomes empty text, which is why AddError also records null flags.
std::u16string Text(BSTR text) {
  if (!text) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
}

// Each of the five bases brings its own IUnknown, so IUnknown and IDispatch queries must share one
// cast to give a single identity.
HRESULT FakeHost::QueryInterface(REFIID riid, void** ppv) {
  *ppv = nullptr;
  IUnknown* answer = nullptr;
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch))
    answer = static_cast<IDispatch*>(this);
  else if (IsEqualGUID(riid, IID_IErrorLog) && offer_.errorLog)
    answer = static_cast<IErrorLog*>(this);
  else if (IsEqualGUID(riid, IID_IPropertyProfile) && offer_.propertyProfile)
    answer = static_cast<IPropertyProfile*>(this);
  else if (IsEqualGUID(riid, IID_IStatusLine) && offer_.statusLine)
    answer = static_cast<IStatusLine*>(this);
  else if (IsEqualGUID(riid, IID_IAsyncEvent) && offer_.asyncEvent)
    answer = static_cast<IAsyncEvent*>(this);
  else
    return E_NOINTERFACE;
  // The new reference shows up in ForeignRefs until the component releases it.
  answer->AddRef();
  *ppv = answer;
  return S_OK;
}

HRESULT FakeHost::GetTypeInfoCount(UINT* n) {
  *n = 0;
  return S_OK;
}

HRESULT FakeHost::AddError(LPCOLESTR pszPropName, EXCEPINFO* info) {
  ExcepInfoCopy copy;
  copy.propertyNameNull = pszPropName == nullptr;
  copy.wCode = info->wCode;
  copy.wReserved = info->wReserved;
  copy.sourceNull = info->bstrSource == nullptr;
  copy.source = Text(info->bstrSource);
  copy.descriptionNull = info->bstrDescription == nullptr;
  copy.description = Text(info->bstrDescription);
  copy.helpFileNull = info->bstrHelpFile == nullptr;
  copy.dwHelpContext = info->dwHelpContext;
  copy.pvReserved = info->pvReserved;
  copy.deferredFillInNull = info->pfnDeferredFillIn == nullptr;
  copy.scode = info->scode;
  errors.push_back(copy);
  return S_OK;
}

HRESULT FakeHost::RegisterProfileAs(BSTR name) {
  profiles.push_back(Text(name));
  return S_OK;
}

HRESULT FakeHost::SetStatusLine(BSTR text) {
  statusTexts.push_back(Text(text));
  return S_OK;
}

HRESULT FakeHost::ResetStatusLine() {
  statusTexts.push_back(u"");
  return S_OK;
}

}  // namespace tavrel::host::testing
