// DllGetClassObject and DllCanUnloadNow over the module state.
#include "server/entry_points.h"

#include "host/com_guard.h"
#include "server/module.h"

using tavrel::server::CachedClassObject;
using tavrel::server::CLSID_AddIn;
using tavrel::server::ModuleLocks;

TAVREL_DLL_ENTRY(HRESULT) DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // *ppv is already null here, so a caller asking for another class never keeps a stale pointer.
  if (!IsEqualGUID(rclsid, CLSID_AddIn)) return CLASS_E_CLASSNOTAVAILABLE;
  return tavrel::host::GuardedCall(E_OUTOFMEMORY, [&]() -> HRESULT {
    IClassFactory* factory = CachedClassObject();
    if (!factory) return E_OUTOFMEMORY;
    // CachedClassObject adds no reference, so none is released here; QueryInterface takes the one
    // the caller will own.
    return factory->QueryInterface(riid, ppv);
  });
}

TAVREL_DLL_ENTRY(HRESULT) DllCanUnloadNow() { return ModuleLocks().load() == 0 ? S_OK : S_FALSE; }
