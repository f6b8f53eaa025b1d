// The test host's component holder and its call helpers.
#include "component.h"

#include <gtest/gtest.h>

#include "host/addin.h"

namespace tavrel::testing {

// Drives one component through IInitDone and ILanguageExtender, turning test strings into the
// VARIANTs and parameter arrays they take. The constructor has to obtain both interfaces before a
// helper can run; a helper then looks a name up with FindMethod or FindProp and passes the number
// on. Var and Params own what they hold, so arguments are freed when a helper returns. Error
// reports gather in the host member until TakeReports empties it.
Var Var::Text(const std::string& utf8) {
  Var var;
  var.v.vt = VT_BSTR;
  var.v.bstrVal = MakeBstr(utf8);
  return var;
}

Var Var::Int(std::int32_t number) {
  Var var;
  var.v.vt = VT_I4;
  var.v.lVal = number;
  return var;
}

Var Var::Real(double number) {
  Var var;
  var.v.vt = VT_R8;
  var.v.dblVal = number;
  return var;
}

std::string Var::Utf8Text() const {
  return v.vt == VT_BSTR ? Utf8(v.bstrVal) : std::string("<not a string>");
}

Params::Params(std::size_t count) {
  array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(count));
}

Params::~Params() {
  if (array != nullptr) SafeArrayDestroy(array);
}

void Params::Set(long index, const VARIANT& value) {
  LONG at = index;
  // The array stores its own copy of the VARIANT, a BSTR included, so the caller still owns value;
  // Call relies on this when its loop destroys each Var after setting it.
  ASSERT_EQ(SafeArrayPutElement(array, &at, const_cast<VARIANT*>(&value)), S_OK);
}

Var Params::Get(long index) const {
  Var var;
  LONG at = index;
  SafeArrayGetElement(array, &at, &var.v);
  return var;
}

Component::Component() {
  // Made the way the class object makes it: no reference until the first
  // QueryInterface on its own identity.
  auto* object = new host::AddIn();
  if (object->NonDelegatingUnknown()->QueryInterface(IID_IInitDone,
                                                     reinterpret_cast<void**>(&initDone)) != S_OK) {
    // No interface pointer was obtained, so there is nothing to Release and the object is deleted
    // directly.
    delete object;
    ADD_FAILURE() << "no IInitDone";
    return;
  }
  EXPECT_EQ(initDone->QueryInterface(IID_ILanguageExtender, reinterpret_cast<void**>(&ext)), S_OK);
  EXPECT_EQ(initDone->Init(host.Connection()), S_OK);
}

Component::~Component() {
  // Done runs while both interfaces are still held. The null checks cover a constructor that
  // stopped early.
  if (initDone != nullptr) initDone->Done();
  if (ext != nullptr) ext->Release();
  if (initDone != nullptr) initDone->Release();
}

long Component::Method(const std::string& utf8Name) {
  BSTR name = MakeBstr(utf8Name);
  // Differs from the -1 of an unknown name, so a lookup that writes nothing can be told apart.
  LONG number = -2;
  ext->FindMethod(name, &number);
  SysFreeString(name);
  return number;
}

long Component::Property(const std::string& utf8Name) {
  BSTR name = MakeBstr(utf8Name);
  LONG number = -2;
  ext->FindProp(name, &number);
  SysFreeString(name);
  return number;
}

HRESULT Component::Call(const std::string& name, const std::vector<std::string>& args,
                        Var& result) {
  const long number = Method(name);
  EXPECT_GE(number, 0) << name;
  Params params(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    Var value = Var::Text(args[i]);
    params.Set(static_cast<long>(i), value.v);
  }
  // A Var reused from an earlier call may still own a BSTR, which would leak if the call overwrote
  // it.
  VariantClear(&result.v);
  return ext->CallAsFunc(number, &result.v, &params.array);
}

HRESULT Component::Call(const std::string& name, const std::vector<std::string>& args) {
  const long number = Method(name);
  EXPECT_GE(number, 0) << name;
  Params params(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    Var value = Var::Text(args[i]);
    params.Set(static_cast<long>(i), value.v);
  }
  return ext->CallAsProc(number, &params.array);
}

HRESULT Component::Get(const std::string& name, Var& value) {
  VariantClear(&value.v);
  return ext->GetPropVal(Property(name), &value.v);
}

HRESULT Component::Set(const std::string& name, const VARIANT& value) {
  return ext->SetPropVal(Property(name), const_cast<VARIANT*>(&value));
}

std::vector<std::string> Component::TakeReports() {
  std::vector<std::string> texts;
  for (const auto& report : host.reports) texts.push_back(report.description);
  host.reports.clear();
  return texts;
}

}  // namespace tavrel::testing
