// The COM server shell through its exported functions, as COM calls them:
// the class object, its creation rules and the unload rule.
#include <gtest/gtest.h>

#include "host/host_interfaces.h"
#include "server/entry_points.h"
#include "server/module.h"

namespace {

using tavrel::server::CLSID_AddIn;

IClassFactory* GetFactory() {
  IClassFactory* factory = nullptr;
  EXPECT_EQ(DllGetClassObject(CLSID_AddIn, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  return factory;
}

TEST(DllGetClassObject, RefusesOtherClassesAndNullOut) {
  // The CLSID with one bit changed, and the coclass of the host's own object.
  const CLSID oneBitOff = {0x04024C30, 0x0E7B, 0x11D1, {0xA4, 0x86, 0x00, 0x40, 0x95, 0xE1, 0xDA, 0xEA}};
  const CLSID connection = {
      0x912B7391, 0x250D, 0x11D1, {0xA4, 0xC8, 0x00, 0x40, 0x95, 0xE1, 0xDA, 0xEA}};
  for (const CLSID* clsid : {&oneBitOff, &connection}) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(DllGetClassObject(*clsid, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(DllGetClassObject(CLSID_AddIn, IID_IClassFactory, nullptr), E_POINTER);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(DllGetClassObject(CLSID_AddIn, IID_IInitDone, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST(DllGetClassObject, GivesTheSameClassObjectEveryTime) {
  IClassFactory* first = GetFactory();
  IUnknown* second = nullptr;
  ASSERT_EQ(DllGetClassObject(CLSID_AddIn, IID_IUnknown, reinterpret_cast<void**>(&second)), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(first), second);
  second->Release();
  first->Release();
}

TEST(ClassFactory, CreatesObjectsPlainOrAggregatedOnlyThroughIUnknown) {
  IClassFactory* factory = GetFactory();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IInitDone, nullptr), E_POINTER);

  IInitDone* plain = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IInitDone, reinterpret_cast<void**>(&plain)),
            S_OK);
  plain->Release();

  // Any IUnknown serves as the outer one here; it is only stored.
  IUnknown* outer = factory;
  for (const IID* iid : {&IID_IInitDone, &IID_ILanguageExtender, &IID_IClassFactory}) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(outer, *iid, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
  }
  IUnknown* inner = nullptr;
  ASSERT_EQ(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  inner->Release();

  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  factory->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK) << "a refused creation leaves no object behind";
}

TEST(DllCanUnloadNow, WaitsForObjectsClassObjectHoldsAndLocks) {
  ASSERT_EQ(DllCanUnloadNow(), S_OK);
  IClassFactory* factory = GetFactory();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "an outside reference to the class object";
  IInitDone* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IInitDone, reinterpret_cast<void**>(&object)),
            S_OK);
  factory->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "a live object";
  ASSERT_EQ(object->Init(nullptr), S_OK);
  ASSERT_EQ(object->Done(), S_OK);
  object->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);

  factory = GetFactory();
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "a LockServer lock";
  const auto before = tavrel::server::ModuleLocks().load();
  factory = GetFactory();
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();
  EXPECT_EQ(tavrel::server::ModuleLocks().load(), before);
  factory = GetFactory();
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// A property frame hands the page the object it belongs to, then clears the
// page with SetObjects(0, NULL); the object must still go with its last
// Release, however many times this happened.
TEST(DllCanUnloadNow, ObjectGivenToItsOwnPageGoesWithItsLastRelease) {
  ASSERT_EQ(DllCanUnloadNow(), S_OK);
  IClassFactory* factory = GetFactory();
  IPropertyPage* page = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&page)),
            S_OK);
  factory->Release();
  IUnknown* self = nullptr;
  ASSERT_EQ(page->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self)), S_OK);
  for (int cycle = 0; cycle < 3; ++cycle) {
    ASSERT_EQ(page->SetObjects(1, &self), S_OK);
    EXPECT_EQ(page->SetObjects(0, nullptr), E_POINTER) << "a null array is still refused";
  }
  self->Release();
  EXPECT_EQ(page->Release(), 0u) << "no reference of its own left behind";
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

#ifndef _WIN32
// No registry here; the Windows keys are checked under Wine end to end.
TEST(Registration, HasNothingToDoOnLinux) {
  EXPECT_EQ(DllRegisterServer(), S_OK);
  EXPECT_EQ(DllUnregisterServer(), S_OK);
}
#endif

}  // namespace
