// IClassFactory for AddIn: aggregation only through IUnknown, no object
// left behind by a failed creation, no exception out of the call.
#include "server/class_factory.h"

#include <new>

#include "host/addin.h"
#include "server/module.h"

namespace tavrel::server {

HRESULT ClassFactory::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IClassFactory))
    return E_NOINTERFACE;
  AddRef();
  *ppv = static_cast<IClassFactory*>(this);
  return S_OK;
}

ULONG ClassFactory::AddRef() {
  const ULONG count = ++refCount_;
  if (count == 2) ++ModuleLocks();  // the first reference beyond the table's
  return count;
}

ULONG ClassFactory::Release() {
  const ULONG count = --refCount_;
  if (count == 1) --ModuleLocks();
  if (count == 0) delete this;
  return count;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer && !IsEqualGUID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  host::AddIn* object = nullptr;
  try {
    object = new host::AddIn(outer, &ModuleLocks());
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = object->NonDelegatingUnknown()->QueryInterface(riid, ppv);
  if (FAILED(hr)) delete object;  // never referenced, so nobody else holds it
  return hr;
}

HRESULT ClassFactory::LockServer(BOOL lock) {
  if (lock)
    ++ModuleLocks();
  else
    --ModuleLocks();
  return S_OK;
}

}  // namespace tavrel::server
