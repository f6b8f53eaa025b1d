// The type library is registered from the DLL itself, so registration and
// the module never disagree; the .tlb beside it serves a module built
// without one. Unregistration leaves the library alone: other components'
// callers may browse it.
#include "server/typelib_registration.h"

namespace tavrel::server {

namespace {

std::wstring Folder(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring BesideWithTlb(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  const std::size_t dot = path.find_last_of(L'.');
  const bool hasExtension = dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash);
  return (hasExtension ? path.substr(0, dot) : path) + L".tlb";
}

}  // namespace

HRESULT RegisterTypeLibrary(const std::wstring& modulePath) {
  ITypeLib* library = nullptr;
  // A full path: loading registers nothing by itself.
  HRESULT hr = LoadTypeLibEx(modulePath.c_str(), REGKIND_NONE, &library);
  if (FAILED(hr)) hr = LoadTypeLibEx(BesideWithTlb(modulePath).c_str(), REGKIND_NONE, &library);
  if (FAILED(hr)) return hr;
  std::wstring fullPath = modulePath;
  std::wstring helpDir = Folder(modulePath);
  hr = RegisterTypeLib(library, fullPath.data(), helpDir.empty() ? nullptr : helpDir.data());
  library->Release();
  return hr;
}

}  // namespace tavrel::server
