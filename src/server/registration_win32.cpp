// Self-registration under HKEY_CLASSES_ROOT with direct registry calls: the
// ProgID and CLSID keys, written fresh each time (the CLSID key is removed
// with everything below it first, so nothing stale survives), then the type
// library when the module carries one. Unregistration removes the two keys
// and leaves CLSID itself and the type library alone.
#include <string>

#include "host/com_guard.h"
#include "server/entry_points.h"
#include "server/typelib_registration.h"

namespace {

constexpr const wchar_t* kProgId = L"AddIn.Tavrel";
constexpr const wchar_t* kClassName = L"AddInObject Class";
// Written exactly so, with "11d1" in lower case.
constexpr const wchar_t* kClsidText = L"{04024C31-0E7B-11d1-A486-004095E1DAEA}";
constexpr const wchar_t* kClsidKey = L"CLSID\\{04024C31-0E7B-11d1-A486-004095E1DAEA}";

HRESULT FromWin32(LONG status) {
  return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

// Creates key (and its parents) and sets one string value; name null is the
// default value.
HRESULT SetString(const std::wstring& key, const wchar_t* name, const std::wstring& data) {
  HKEY handle = nullptr;
  LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_SET_VALUE, nullptr, &handle, nullptr);
  if (status != ERROR_SUCCESS) return FromWin32(status);
  status = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
  return FromWin32(status);
}

void DeleteTree(const wchar_t* key) { RegDeleteTreeW(HKEY_CLASSES_ROOT, key); }

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

std::wstring ModulePath(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD got = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (got == 0) return {};
    if (got < path.size()) {
      path.resize(got);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

HRESULT RegisterServer() {
  const HMODULE module = ThisModule();
  const std::wstring path = ModulePath(module);
  if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());
  DeleteTree(kClsidKey);
  const std::wstring clsid = kClsidKey;
  const struct {
    std::wstring key;
    const wchar_t* name;
    std::wstring data;
  } entries[] = {
      {kProgId, nullptr, kClassName},
      {std::wstring(kProgId) + L"\\CLSID", nullptr, kClsidText},
      {clsid, nullptr, kClassName},
      {clsid + L"\\ProgID", nullptr, kProgId},
      {clsid + L"\\VersionIndependentProgID", nullptr, kProgId},
      {clsid + L"\\InprocServer32", nullptr, path},
      {clsid + L"\\InprocServer32", L"ThreadingModel", L"both"},
  };
  for (const auto& entry : entries) {
    const HRESULT hr = SetString(entry.key, entry.name, entry.data);
    if (FAILED(hr)) return hr;
  }
  return tavrel::server::RegisterTypeLibrary(path);
}

}  // namespace

TAVREL_DLL_ENTRY(HRESULT) DllRegisterServer() {
  return tavrel::host::GuardedCall(E_OUTOFMEMORY, [] { return RegisterServer(); });
}

TAVREL_DLL_ENTRY(HRESULT) DllUnregisterServer() {
  // Unregistration reports no failure, not even one of memory.
  return tavrel::host::GuardedCall(S_OK, [] {
    DeleteTree(kProgId);
    DeleteTree(kClsidKey);
    return S_OK;
  });
}
