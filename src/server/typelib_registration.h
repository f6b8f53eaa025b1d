// Registration of the type library that the component's DLL carries.
#pragma once

#include <string>

#include "platform/com.h"

namespace tavrel::server {

// Loads the library from modulePath (its TYPELIB 1), else from the .tlb file
// of the same name beside it, and registers it with the module's folder as
// its help folder. The failing step's HRESULT otherwise.
HRESULT RegisterTypeLibrary(const std::wstring& modulePath);

}  // namespace tavrel::server
