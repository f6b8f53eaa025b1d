// A host connection for tests that offers only the callback interfaces a
// test asks for, records what the component tells it, and counts the
// references the component holds, so a leak or a missing release shows.
#pragma once

#include <string>
#include <vector>

#include "host/host_interfaces.h"

namespace tavrel::host::testing {

struct Offer {
  bool errorLog = true;
  bool propertyProfile = true;
  bool statusLine = true;
  bool asyncEvent = true;
};

struct ExcepInfoCopy {
  WORD wCode = 0;
  WORD wReserved = 0;
  std::u16string source;
  std::u16string description;
  bool sourceNull = true;
  bool descriptionNull = true;
  bool helpFileNull = true;
  DWORD dwHelpContext = 0;
  void* pvReserved = nullptr;
  bool deferredFillInNull = true;
  SCODE scode = 0;
  bool propertyNameNull = false;
};

class FakeHost final : public IDispatch,
                       public IErrorLog,
                       public IPropertyProfile,
                       public IStatusLine,
                       public IAsyncEvent {
 public:
  explicit FakeHost(Offer offer = {}) : offer_(offer) {}

  IDispatch* Connection() { return this; }
  // References held by others than the test, which owns the first one.
  ULONG ForeignRefs() const { return refs_ - 1; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE AddError(LPCOLESTR pszPropName, EXCEPINFO* info) override;

  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR, VARIANT*, IErrorLog*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterProfileAs(BSTR name) override;

  HRESULT STDMETHODCALLTYPE SetStatusLine(BSTR text) override;
  HRESULT STDMETHODCALLTYPE ResetStatusLine() override;

  HRESULT STDMETHODCALLTYPE SetEventBufferDepth(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetEventBufferDepth(LONG*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ExternalEvent(BSTR, BSTR, BSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE CleanBuffer() override { return S_OK; }

  std::vector<ExcepInfoCopy> errors;
  std::vector<std::u16string> profiles;
  std::vector<std::u16string> statusTexts;  // u"" marks a reset

 private:
  Offer offer_;
  ULONG refs_ = 1;
};

// A BSTR's text, for comparisons.
std::u16string Text(BSTR text);

}  // namespace tavrel::host::testing
