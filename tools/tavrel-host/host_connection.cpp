// The tool's host connection object. Errors and the status line go to
// stderr so that stdout stays the subcommand's own output.
#include "tavrel-host/host_connection.h"

#include <cstdio>

#include "tavrel-host/text.h"

namespace tavrel::tools {

// Answers the component's calls in the host's place: one reference-counted object gives out a
// pointer per interface, writes error reports and status text to stderr, and keeps both in public
// fields for the tool to read afterwards. Reports and status share the terminal's current line, so
// AddError takes the live status off before it prints. Dispatch calls and property reads and
// writes are refused, while external events are accepted and dropped. The creator gives its
// reference back through Release, since the destructor is private.
HRESULT HostConnection::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Several bases each bring an IUnknown of their own, so a cast has to name one base. IUnknown
  // and IDispatch share a branch because COM wants one fixed pointer as an object's identity.
  IUnknown* answer = nullptr;
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch))
    answer = static_cast<IDispatch*>(this);
  else if (IsEqualGUID(riid, IID_IErrorLog))
    answer = static_cast<IErrorLog*>(this);
  else if (IsEqualGUID(riid, IID_IPropertyProfile) || IsEqualGUID(riid, IID_IPropertyBag))
    answer = static_cast<IPropertyProfile*>(this);
  else if (IsEqualGUID(riid, IID_IStatusLine))
    answer = static_cast<IStatusLine*>(this);
  else if (IsEqualGUID(riid, IID_IAsyncEvent))
    answer = static_cast<IAsyncEvent*>(this);
  else
    return E_NOINTERFACE;
  answer->AddRef();
  *ppv = answer;
  return S_OK;
}

ULONG HostConnection::AddRef() { return ++refCount_; }

ULONG HostConnection::Release() {
  // Kept in a local because the object, its counter included, is gone after the delete.
  const ULONG left = --refCount_;
  if (left == 0) delete this;
  return left;
}

HRESULT HostConnection::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo) *pctinfo = 0;
  return S_OK;
}
HRESULT HostConnection::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo) *ppTInfo = nullptr;
  return E_NOTIMPL;
}
HRESULT HostConnection::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
  return DISP_E_UNKNOWNNAME;
}
HRESULT HostConnection::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                               UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT HostConnection::AddError(LPCOLESTR, EXCEPINFO* pExcepInfo) {
  if (!pExcepInfo) return E_POINTER;
  const std::string text = BstrToUtf8(pExcepInfo->bstrDescription);
  // This empties statusText as well, so without a live line the same status text is printed again
  // after a report.
  ClearStatus();
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  // Information (1005) is shown, but is no failure of the call.
  if (pExcepInfo->wCode != 1005) errors.push_back(text);
  return S_OK;
}

HRESULT HostConnection::Read(LPCOLESTR, VARIANT*, IErrorLog*) { return E_NOTIMPL; }
HRESULT HostConnection::Write(LPCOLESTR, VARIANT*) { return E_NOTIMPL; }

HRESULT HostConnection::RegisterProfileAs(BSTR bstrProfileName) {
  profileName = BstrToUtf8(bstrProfileName);
  return S_OK;
}

HRESULT HostConnection::SetStatusLine(BSTR bstrStatusLine) {
  const std::string text = BstrToUtf8(bstrStatusLine);
  if (!liveStatus_) {
    if (text != statusText) std::fprintf(stderr, "%s\n", text.c_str());
    statusText = text;
    return S_OK;
  }
  statusText = text;
  // Rewrites the one line in place; spaces cover a longer previous text.
  std::string line = "\r" + statusText;
  // Counted in UTF-16 units, since UTF-8 bytes would double Cyrillic: a six-letter word is 12
  // bytes but 6 columns. After a 10-column text it gets 4 spaces.
  const std::size_t width = Utf8ToUtf16(statusText).size();
  if (width < statusWidth_) line.append(statusWidth_ - width, ' ');
  statusWidth_ = width;
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  return S_OK;
}

HRESULT HostConnection::ResetStatusLine() {
  ClearStatus();
  return S_OK;
}

void HostConnection::ClearStatus() {
  EndStatusLine();
  statusText.clear();
}

void HostConnection::EndStatusLine() {
  // Stays zero without a live line, so a redirected stderr gets no blanks.
  if (statusWidth_ == 0) return;
  // Spaces rather than an escape sequence: a Windows console may not know one.
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(statusWidth_), "");
  std::fflush(stderr);
  statusWidth_ = 0;
}

HRESULT HostConnection::SetEventBufferDepth(LONG lDepth) {
  eventDepth_ = lDepth;
  return S_OK;
}
HRESULT HostConnection::GetEventBufferDepth(LONG* plDepth) {
  if (!plDepth) return E_POINTER;
  *plDepth = eventDepth_;
  return S_OK;
}
HRESULT HostConnection::ExternalEvent(BSTR, BSTR, BSTR) { return S_OK; }
HRESULT HostConnection::CleanBuffer() { return S_OK; }

}  // namespace tavrel::tools
