// Linux loading: dlopen and the class object from DllGetClassObject.
#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "tavrel-host/loader.h"

namespace tavrel::tools {

namespace {
// {04024C31-0E7B-11D1-A486-004095E1DAEA}
constexpr CLSID kAddInClsid = {
    0x04024C31, 0x0E7B, 0x11D1, {0xA4, 0x86, 0x00, 0x40, 0x95, 0xE1, 0xDA, 0xEA}};
using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadFn = HRESULT (*)();
}  // namespace

// Only tries to unload: if the component still reports itself in use, the library stays mapped
// until the process ends.
ComponentLoader::~ComponentLoader() { Unload(); }

std::string ComponentLoader::DefaultPath() {
  std::string self(4096, '\0');
  // readlink adds no terminator, so the returned length sets the string's size.
  // "/opt/bin/tavrel-host" gives "/opt/bin/libAddIn.so"; on failure the bare name leaves the
  // search to dlopen.
  const ssize_t got = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (got <= 0) return "libAddIn.so";
  self.resize(static_cast<std::size_t>(got));
  return self.substr(0, self.find_last_of('/') + 1) + "libAddIn.so";
}

bool ComponentLoader::Load(const std::string& path, bool, std::string& error) {
  // RTLD_NOW makes an unresolved function fail here, with a reason from dlerror, and not at its
  // first call. RTLD_LOCAL keeps the component's symbols from serving libraries loaded later.
  library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_) {
    const char* reason = dlerror();
    error = reason ? reason : "cannot load " + path;
    return false;
  }
  if (!dlsym(library_, "DllGetClassObject")) {
    error = path + " exports no DllGetClassObject";
    return false;
  }
  return true;
}

HRESULT ComponentLoader::CreateObject(IUnknown** object) {
  *object = nullptr;
  if (!library_) return E_UNEXPECTED;
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(library_, "DllGetClassObject"));
  IClassFactory* factory = nullptr;
  HRESULT hr = getClassObject(kAddInClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(object));
  // The factory is needed for one creation only and is released whether or not that worked.
  factory->Release();
  return hr;
}

void ComponentLoader::Unload() {
  if (!library_) return;
  auto canUnload = reinterpret_cast<CanUnloadFn>(dlsym(library_, "DllCanUnloadNow"));
  // Closing while objects live would unmap the code their vtables point to, so anything but S_OK
  // keeps the handle for a later call.
  if (canUnload && canUnload() == S_OK) {
    dlclose(library_);
    library_ = nullptr;
  }
}

}  // namespace tavrel::tools
