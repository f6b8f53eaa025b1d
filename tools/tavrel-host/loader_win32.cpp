// Windows loading: LoadLibrary, DllRegisterServer, CoCreateInstance by ProgID.
#include <string>

#include "tavrel-host/loader.h"
#include "tavrel-host/text.h"

namespace tavrel::tools {

namespace {
using RegisterFn = HRESULT(STDAPICALLTYPE*)();
}  // namespace

// The library goes first, because Unload still calls COM, and CoUninitialize then ends the use of
// COM that Load started.
ComponentLoader::~ComponentLoader() {
  Unload();
  if (comStarted_) CoUninitialize();
}

std::string ComponentLoader::DefaultPath() {
  std::wstring self(32768, L'\0');
  // 32768 characters hold the longest path Windows allows. "C:\tools\tavrel-host.exe" gives
  // "C:\tools\AddIn.dll"; a failed call gives length 0 and so the bare file name.
  const DWORD got = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  self.resize(got);
  const std::wstring folder = self.substr(0, self.find_last_of(L"\\/") + 1);
  return Utf16ToUtf8(reinterpret_cast<const char16_t*>(folder.c_str()), folder.size()) +
         "AddIn.dll";
}

bool ComponentLoader::Load(const std::string& path, bool registerFirst, std::string& error) {
  if (!registerFirst) {
    // CoInitialize also succeeds with S_FALSE when COM is already running on the thread, and that
    // call needs its CoUninitialize too. A failed one must not be balanced, hence the flag. The
    // path is not used on this branch and library_ stays null, so Unload has nothing to do.
    comStarted_ = SUCCEEDED(CoInitialize(nullptr));
    return true;
  }
  const std::u16string wide = Utf8ToUtf16(path);
  library_ = LoadLibraryW(reinterpret_cast<const wchar_t*>(wide.c_str()));
  if (!library_) {
    error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  auto registerServer = reinterpret_cast<RegisterFn>(
      reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library_), "DllRegisterServer")));
  if (!registerServer) {
    error = path + " exports no DllRegisterServer";
    return false;
  }
  const HRESULT registered = registerServer();
  if (FAILED(registered)) {
    error = "DllRegisterServer failed: " + HresultText(registered);
    return false;
  }
  comStarted_ = SUCCEEDED(CoInitialize(nullptr));
  return true;
}

HRESULT ComponentLoader::CreateObject(IUnknown** object) {
  *object = nullptr;
  CLSID clsid;
  // The ProgID is looked up in the registry, so the registration decides which file serves the
  // object.
  HRESULT hr = CLSIDFromProgID(L"AddIn.Tavrel", &clsid);
  if (FAILED(hr)) return hr;
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                          reinterpret_cast<void**>(object));
}

void ComponentLoader::Unload() {
  if (!library_) return;
  // COM holds its own load of the DLL; ours goes once nothing lives in it.
  CoFreeUnusedLibraries();
  FreeLibrary(static_cast<HMODULE>(library_));
  library_ = nullptr;
}

}  // namespace tavrel::tools
