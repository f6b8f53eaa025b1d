// The recording host connection of the tests.
#include "fake_host.h"

#include <cstring>

namespace tavrel::testing {

HRESULT FakeHost::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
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

std::string Utf8(const OLECHAR* text) {
  std::string out;
  if (text == nullptr) return out;
  const UINT length = SysStringLen(const_cast<BSTR>(text));
  for (UINT i = 0; i < length; ++i) {
    char32_t c = static_cast<char16_t>(text[i]);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < length) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(text[++i]) - 0xDC00);
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

BSTR MakeBstr(const std::string& utf8) {
  std::u16string wide;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len && i + k < utf8.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += len;
    if (c >= 0x10000) {
      c -= 0x10000;
      wide.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      wide.push_back(static_cast<char16_t>(c));
    }
  }
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()),
                           static_cast<UINT>(wide.size()));
}

}  // namespace tavrel::testing
