// ILanguageExtender: placeholders that answer E_NOTIMPL until the member
// catalogue is written. Out values are left in a defined state.
#include "host/addin.h"

namespace tavrel::host {

HRESULT AddIn::RegisterExtensionAs(BSTR* bstrExtensionName) {
  if (bstrExtensionName) *bstrExtensionName = nullptr;
  return E_NOTIMPL;
}
HRESULT AddIn::GetNProps(LONG* plProps) {
  if (plProps) *plProps = 0;
  return E_NOTIMPL;
}
HRESULT AddIn::FindProp(BSTR, LONG* plPropNum) {
  if (plPropNum) *plPropNum = -1;
  return E_NOTIMPL;
}
HRESULT AddIn::GetPropName(LONG, LONG, BSTR* pbstrPropName) {
  if (pbstrPropName) *pbstrPropName = nullptr;
  return E_NOTIMPL;
}
HRESULT AddIn::GetPropVal(LONG, VARIANT*) { return E_NOTIMPL; }
HRESULT AddIn::SetPropVal(LONG, VARIANT*) { return E_NOTIMPL; }
HRESULT AddIn::IsPropReadable(LONG, BOOL*) { return E_NOTIMPL; }
HRESULT AddIn::IsPropWritable(LONG, BOOL*) { return E_NOTIMPL; }
HRESULT AddIn::GetNMethods(LONG* plMethods) {
  if (plMethods) *plMethods = 0;
  return E_NOTIMPL;
}
HRESULT AddIn::FindMethod(BSTR, LONG* plMethodNum) {
  if (plMethodNum) *plMethodNum = -1;
  return E_NOTIMPL;
}
HRESULT AddIn::GetMethodName(LONG, LONG, BSTR* pbstrMethodName) {
  if (pbstrMethodName) *pbstrMethodName = nullptr;
  return E_NOTIMPL;
}
HRESULT AddIn::GetNParams(LONG, LONG* plParams) {
  if (plParams) *plParams = 0;
  return E_NOTIMPL;
}
HRESULT AddIn::GetParamDefValue(LONG, LONG, VARIANT*) { return E_NOTIMPL; }
HRESULT AddIn::HasRetVal(LONG, BOOL*) { return E_NOTIMPL; }
HRESULT AddIn::CallAsProc(LONG, SAFEARRAY**) { return E_NOTIMPL; }
HRESULT AddIn::CallAsFunc(LONG, VARIANT*, SAFEARRAY**) { return E_NOTIMPL; }

}  // namespace tavrel::host
