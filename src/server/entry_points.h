// The four functions the library exports to COM, with C linkage.
#pragma once

#include "platform/com.h"

#ifdef _WIN32
#define TAVREL_DLL_ENTRY(type) extern "C" type STDAPICALLTYPE
#else
#define TAVREL_DLL_ENTRY(type) TAVREL_COM_EXPORT type
#endif

TAVREL_DLL_ENTRY(HRESULT) DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
TAVREL_DLL_ENTRY(HRESULT) DllCanUnloadNow();
// Windows: the class's HKEY_CLASSES_ROOT keys, then the type library when the
// module carries one. Linux has no registry: S_OK, nothing done.
TAVREL_DLL_ENTRY(HRESULT) DllRegisterServer();
// Removes the class's keys, leaving CLSID itself and the type library.
TAVREL_DLL_ENTRY(HRESULT) DllUnregisterServer();
