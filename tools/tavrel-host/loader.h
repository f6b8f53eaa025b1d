// Loading the component the host's way. Windows: LoadLibrary of the DLL, its
// DllRegisterServer, then CoCreateInstance by the ProgID. Linux: dlopen of
// the shared library and its DllGetClassObject. The only OS-specific code of
// the tool.
#pragma once

#include <string>

#include "platform/com.h"

namespace tavrel::tools {

class ComponentLoader {
 public:
  ComponentLoader() = default;
  ~ComponentLoader();
  ComponentLoader(const ComponentLoader&) = delete;
  ComponentLoader& operator=(const ComponentLoader&) = delete;

  // The component file beside the running tool.
  static std::string DefaultPath();
  // Loads the component at path (UTF-8). Windows: registers it first when
  // asked, which moves the machine's registration to this file; without, the
  // object comes from whatever registration is there, as in the host. False
  // with a reason in error.
  bool Load(const std::string& path, bool registerFirst, std::string& error);
  // A new AddIn object's IUnknown, created as the host creates it.
  HRESULT CreateObject(IUnknown** object);
  // Unloads when the component says it may; call after every release.
  void Unload();

 private:
  void* library_ = nullptr;
  bool comStarted_ = false;
};

}  // namespace tavrel::tools
