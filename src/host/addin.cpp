// The AddIn object's COM identity: construction, reference counting and
// QueryInterface, with the aggregation rules (an outer object owns the
// delegating IUnknown; the inner one is never delegated).
#include "host/addin.h"

#include "transport/secrets.h"
#include "host/cp1251_literal.h"

namespace tavrel::host {

namespace {
constexpr auto kTitle = Cp1251(u8"Таврель");
}  // namespace

const std::string_view kComponentTitle = kTitle;

AddIn::AddIn(IUnknown* outer, std::atomic<std::int32_t>* locks)
    : outerUnknown(outer ? outer : &inner_), moduleLocks(locks) {
  if (moduleLocks) moduleLocks->fetch_add(1);
}

AddIn::~AddIn() {
  // A page window left open would send its messages to a freed object.
  Deactivate();
  transport::detail::Wipe(refreshToken);
  // A host that never called Done still gets its references back.
  for (IUnknown* held : {static_cast<IUnknown*>(statusLine),
                         static_cast<IUnknown*>(propertyProfile),
                         static_cast<IUnknown*>(errorLog), static_cast<IUnknown*>(asyncEvent),
                         static_cast<IUnknown*>(pageSite)})
    if (held) held->Release();
  for (IUnknown* object : pageObjects)
    if (object) object->Release();
  // Without Done the object's own folder still goes with everything in it:
  // nothing else would look there while the object's process lives.
  try {
    RemoveWorkFolder();
  } catch (...) {
  }
  if (moduleLocks) moduleLocks->fetch_sub(1);
}

HRESULT AddIn::Inner::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  IUnknown* answer = nullptr;
  if (IsEqualGUID(riid, IID_IUnknown))
    answer = this;
  else if (IsEqualGUID(riid, IID_IInitDone))
    answer = static_cast<IInitDone*>(self);
  else if (IsEqualGUID(riid, IID_ILanguageExtender))
    answer = static_cast<ILanguageExtender*>(self);
  else if (IsEqualGUID(riid, IID_IPropertyPage))
    answer = static_cast<IPropertyPage*>(self);
  else
    return E_NOINTERFACE;
  answer->AddRef();
  *ppv = answer;
  return S_OK;
}

ULONG AddIn::Inner::AddRef() { return ++self->refCount; }

ULONG AddIn::Inner::Release() {
  const ULONG left = --self->refCount;
  if (left == 0) delete self;
  return left;
}

HRESULT AddIn::QueryInterface(REFIID riid, void** ppv) {
  return outerUnknown->QueryInterface(riid, ppv);
}
ULONG AddIn::AddRef() { return outerUnknown->AddRef(); }
ULONG AddIn::Release() { return outerUnknown->Release(); }

}  // namespace tavrel::host
