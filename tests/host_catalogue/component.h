// One component as a host holds it: created, given the fake host through
// Init, reached only through IInitDone and ILanguageExtender, and closed with
// Done. Small helpers call members the way a host does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fake_host.h"
#include "host/host_interfaces.h"

namespace tavrel::testing {

// A VARIANT owned by the test, cleared on destruction.
struct Var {
  VARIANT v;
  Var() { VariantInit(&v); }
  ~Var() { VariantClear(&v); }
  Var(Var&& other) noexcept : v(other.v) { VariantInit(&other.v); }
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;
  static Var Text(const std::string& utf8);
  static Var Int(std::int32_t number);
  static Var Real(double number);
  std::string Utf8Text() const;  // for VT_BSTR
};

// A host parameter array of VARIANTs, destroyed with the object.
struct Params {
  SAFEARRAY* array = nullptr;
  explicit Params(std::size_t count);
  ~Params();
  Params(const Params&) = delete;
  Params& operator=(const Params&) = delete;
  void Set(long index, const VARIANT& value);
  Var Get(long index) const;
};

class Component {
 public:
  Component();
  ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  FakeHost host;
  IInitDone* initDone = nullptr;
  ILanguageExtender* ext = nullptr;

  // The member's number by name, as the host looks it up; -1 when unknown.
  long Method(const std::string& utf8Name);
  long Property(const std::string& utf8Name);
  // A method called as a function with string arguments.
  HRESULT Call(const std::string& name, const std::vector<std::string>& args, Var& result);
  HRESULT Call(const std::string& name, const std::vector<std::string>& args = {});
  HRESULT Get(const std::string& name, Var& value);
  HRESULT Set(const std::string& name, const VARIANT& value);
  // The texts reported since the last call, emptied by taking them.
  std::vector<std::string> TakeReports();
};

}  // namespace tavrel::testing
