// The host's side of the contract, as the connection object handed to Init:
// IDispatch (the object the component is given), IErrorLog (each report's
// description on stderr in UTF-8, as the host's message window would show
// it), IPropertyProfile, IStatusLine (a live line on stderr when that is a
// terminal, plain progress lines otherwise) and IAsyncEvent.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "host/host_interfaces.h"

namespace tavrel::tools {

class HostConnection final : public IDispatch,
                             public IErrorLog,
                             public IPropertyProfile,
                             public IStatusLine,
                             public IAsyncEvent {
 public:
  // Starts with one reference, the creator's. liveStatus: the status line
  // is redrawn in place; otherwise each new status text is a line of its own.
  explicit HostConnection(bool liveStatus) : liveStatus_(liveStatus) {}
  HostConnection(const HostConnection&) = delete;
  HostConnection& operator=(const HostConnection&) = delete;

  IDispatch* AsDispatch() { return this; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                                   UINT* argErr) override;

  HRESULT STDMETHODCALLTYPE AddError(LPCOLESTR pszPropName, EXCEPINFO* pExcepInfo) override;

  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR pszPropName, VARIANT* pVar,
                                 IErrorLog* pErrorLog) override;
  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR pszPropName, VARIANT* pVar) override;
  HRESULT STDMETHODCALLTYPE RegisterProfileAs(BSTR bstrProfileName) override;

  HRESULT STDMETHODCALLTYPE SetStatusLine(BSTR bstrStatusLine) override;
  HRESULT STDMETHODCALLTYPE ResetStatusLine() override;

  HRESULT STDMETHODCALLTYPE SetEventBufferDepth(LONG lDepth) override;
  HRESULT STDMETHODCALLTYPE GetEventBufferDepth(LONG* plDepth) override;
  HRESULT STDMETHODCALLTYPE ExternalEvent(BSTR bstrSource, BSTR bstrMessage,
                                          BSTR bstrData) override;
  HRESULT STDMETHODCALLTYPE CleanBuffer() override;

  // Takes the live status line off the terminal, so that the tool's own
  // output never continues it; statusText keeps what the component set.
  void EndStatusLine();

  // What the component has told the host, for subcommands that check it.
  std::vector<std::string> errors;  // descriptions, UTF-8
  std::string profileName;          // UTF-8
  std::string statusText;           // the component's status text, UTF-8

 private:
  ~HostConnection() = default;
  void ClearStatus();
  std::atomic<ULONG> refCount_{1};
  bool liveStatus_;
  std::size_t statusWidth_ = 0;
  LONG eventDepth_ = 1;
};

}  // namespace tavrel::tools
