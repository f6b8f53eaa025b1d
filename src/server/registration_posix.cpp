// Registration on Linux: there is no registry; hosts load the library by path.
#include "server/entry_points.h"

TAVREL_DLL_ENTRY(HRESULT) DllRegisterServer() { return S_OK; }
TAVREL_DLL_ENTRY(HRESULT) DllUnregisterServer() { return S_OK; }
