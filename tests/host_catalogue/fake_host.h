// The host's side for tests: a connection object that answers for the four
// callback interfaces and records every error report and status-line text.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/host_interfaces.h"

namespace tavrel::testing {

struct ErrorReport {
  int wCode = 0;
  std::string source;       // UTF-8
  std::string description;  // UTF-8
  bool propertyNameNull = true;
};

class FakeHost : public IDispatch,
                 public IErrorLog,
                 public IStatusLine,
                 public IPropertyProfile,
                 public IAsyncEvent {
 public:
  std::vector<ErrorReport> reports;
  std::vector<std::string> statusTexts;  // UTF-8; "" for a reset
  // Called at every status-line text, while the component is at work.
  std::function<void()> onStatus;
  std::vector<std::string> profiles;

  IDispatch* Connection() { return static_cast<IDispatch*>(this); }

  // IUnknown, shared by every interface. The object lives on the stack of
  // the test, so reference counts are only tracked, never acted on.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  ULONG refs = 1;

  // IDispatch: nothing is dispatched.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                   EXCEPINFO*, UINT*) override;

  HRESULT STDMETHODCALLTYPE AddError(LPCOLESTR pszPropName, EXCEPINFO* info) override;

  HRESULT STDMETHODCALLTYPE SetStatusLine(BSTR text) override;
  HRESULT STDMETHODCALLTYPE ResetStatusLine() override;

  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR, VARIANT*, IErrorLog*) override;
  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR, VARIANT*) override;
  HRESULT STDMETHODCALLTYPE RegisterProfileAs(BSTR name) override;

  HRESULT STDMETHODCALLTYPE SetEventBufferDepth(LONG) override;
  HRESULT STDMETHODCALLTYPE GetEventBufferDepth(LONG*) override;
  HRESULT STDMETHODCALLTYPE ExternalEvent(BSTR, BSTR, BSTR) override;
  HRESULT STDMETHODCALLTYPE CleanBuffer() override;
};

// UTF-8 and BSTR conversions for test code: the tool's, independent of the
// component's.
std::string Utf8(const OLECHAR* text);
BSTR MakeBstr(const std::string& utf8);

}  // namespace tavrel::testing
