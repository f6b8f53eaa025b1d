// The host's start and end sequence around a subcommand.
#include "tavrel-host/session.h"

#include <cstdio>

#include "tavrel-host/system.h"
#include "tavrel-host/text.h"

namespace tavrel::tools {

// Starts the component, gives subcommands access to its members by name, and shuts it down. Open
// fills initDone, extender and host step by step and may fail halfway; Close tests each pointer,
// so it can follow a partial start. Call, GetProp and SetProp look the name up anew each time,
// pass the request to extender and then end the status line; TextProp, SetTextProp and CallValue
// add text or integer conversion on top. Without an extender the lookups give -1, so these helpers
// fail before using the null pointer.
Session::~Session() { Close(); }

bool Session::Open(const std::string& componentPath, bool registerFirst) {
  std::string error;
  if (!loader_.Load(componentPath, registerFirst, error)) {
    std::fprintf(stderr, "tavrel-host: %s\n", error.c_str());
    return false;
  }
  IUnknown* object = nullptr;
  HRESULT hr = loader_.CreateObject(&object);
  if (FAILED(hr)) {
    std::fprintf(stderr, "tavrel-host: cannot create AddIn.Tavrel: %s%s\n", HresultText(hr).c_str(),
                 registerFirst ? "" : " (is AddIn.dll registered? regsvr32 AddIn.dll, or leave out --no-register)");
    return false;
  }
  hr = object->QueryInterface(IID_IInitDone, reinterpret_cast<void**>(&initDone));
  // hr keeps only the IInitDone result, as that interface is required while extender may stay
  // null. The object can be released next because each interface obtained holds its own reference.
  object->QueryInterface(IID_ILanguageExtender, reinterpret_cast<void**>(&extender));
  object->Release();
  if (FAILED(hr)) {
    std::fprintf(stderr, "tavrel-host: the object has no IInitDone: %s\n", HresultText(hr).c_str());
    return false;
  }
  host = new HostConnection(sys::IsTerminal(sys::kError));
  hr = initDone->Init(host->AsDispatch());
  // Set before hr is looked at, so Close calls Done even when Init failed.
  initialised_ = true;
  if (FAILED(hr)) {
    std::fprintf(stderr, "tavrel-host: Init failed: %s\n", HresultText(hr).c_str());
    return false;
  }
  SAFEARRAY* info = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  if (info) {
    initDone->GetInfo(&info);
    LONG index = 0;
    VARIANT first;
    VariantInit(&first);
    if (SUCCEEDED(SafeArrayGetElement(info, &index, &first))) {
      VARIANT number;
      VariantInit(&number);
      // A first element holding the string 2000 becomes the integer 2000; one that cannot be
      // converted leaves version at 0. number needs no clearing, as a VT_I4 owns nothing.
      if (SUCCEEDED(VariantChangeType(&number, &first, 0, VT_I4))) version = number.lVal;
      VariantClear(&first);
    }
    SafeArrayDestroy(info);
  }
  if (extender) {
    BSTR name = nullptr;
    extensionResult = extender->RegisterExtensionAs(&name);
    extensionName = BstrToUtf8(name);
    SysFreeString(name);
  }
  return true;
}

// Done must precede the releases, and the module is unloaded last because the code behind the
// component's interface pointers lives in it. The pointers are set to null, so a second call, such
// as the destructor's after an explicit Close, skips them.
void Session::Close() {
  if (initDone && initialised_) initDone->Done();
  initialised_ = false;
  if (extender) extender->Release();
  extender = nullptr;
  if (initDone) initDone->Release();
  initDone = nullptr;
  if (host) host->Release();
  host = nullptr;
  loader_.Unload();
}

LONG Session::FindMethod(const std::string& name) {
  LONG number = -1;
  BSTR text = Utf8ToBstr(name);
  if (!extender || extender->FindMethod(text, &number) != S_OK) number = -1;
  SysFreeString(text);
  return number;
}

LONG Session::FindProp(const std::string& name) {
  LONG number = -1;
  BSTR text = Utf8ToBstr(name);
  if (!extender || extender->FindProp(text, &number) != S_OK) number = -1;
  SysFreeString(text);
  return number;
}

HRESULT Session::Call(const std::string& name, std::vector<VARIANT> params, VARIANT* result) {
  const LONG number = FindMethod(name);
  HRESULT hr = DISP_E_MEMBERNOTFOUND;
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(params.size()));
  if (number >= 0 && array) {
    for (std::size_t i = 0; i < params.size(); ++i) {
      LONG index = static_cast<LONG>(i);
      SafeArrayPutElement(array, &index, &params[i]);
    }
    VARIANT scratch;
    VariantInit(&scratch);
    hr = extender->CallAsFunc(number, result ? result : &scratch, &array);
    VariantClear(&scratch);
    EndStatusLine();
  }
  // A login's parameters are the password: every string is zeroed as freed.
  for (VARIANT& param : params) ClearWiped(param);
  DestroyWiped(array);
  return hr;
}

HRESULT Session::GetProp(const std::string& name, VARIANT* value) {
  const LONG number = FindProp(name);
  if (number < 0) return DISP_E_MEMBERNOTFOUND;
  const HRESULT hr = extender->GetPropVal(number, value);
  EndStatusLine();
  return hr;
}

HRESULT Session::SetProp(const std::string& name, const VARIANT& value) {
  const LONG number = FindProp(name);
  if (number < 0) return DISP_E_MEMBERNOTFOUND;
  VARIANT copy;
  VariantInit(&copy);
  VariantCopy(&copy, const_cast<VARIANT*>(&value));
  const HRESULT hr = extender->SetPropVal(number, &copy);
  ClearWiped(copy);
  EndStatusLine();
  return hr;
}

std::string Session::TextProp(const std::string& name) {
  VARIANT value;
  VariantInit(&value);
  std::string text;
  if (SUCCEEDED(GetProp(name, &value))) text = AsText(value);
  VariantClear(&value);
  return text == " " ? std::string() : text;
}

bool Session::SetTextProp(const std::string& name, const std::string& utf8) {
  VARIANT value = Text(utf8);
  const bool set = SUCCEEDED(SetProp(name, value));
  VariantClear(&value);
  if (!set) std::fprintf(stderr, "tavrel-host: %s could not be set\n", name.c_str());
  return set;
}

LONG Session::CallValue(const std::string& name, std::vector<VARIANT> params) {
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr = Call(name, std::move(params), &result);
  // Only a VT_I4 result counts, so a call returning a string also gives -1, and a genuine -1 looks
  // the same as a failure.
  const LONG value = SUCCEEDED(hr) && result.vt == VT_I4 ? result.lVal : -1;
  VariantClear(&result);
  return value;
}

// The component's status line is live only while the component works: once
// a member returns, the subcommand's output starts on a line of its own.
void Session::EndStatusLine() {
  if (host) host->EndStatusLine();
}

// The BSTR belongs to the returned VARIANT: the taker either clears it, as SetTextProp does, or
// hands it to Call.
VARIANT Session::Text(const std::string& utf8) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = Utf8ToBstr(utf8);
  return value;
}

VARIANT Session::Int(LONG number) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = number;
  return value;
}

std::string Session::AsText(const VARIANT& value) {
  if (value.vt == VT_BSTR) return BstrToUtf8(value.bstrVal);
  if (value.vt == VT_EMPTY) return "";
  VARIANT text;
  VariantInit(&text);
  if (FAILED(VariantChangeType(&text, const_cast<VARIANT*>(&value), 0, VT_BSTR))) return "?";
  std::string out = BstrToUtf8(text.bstrVal);
  VariantClear(&text);
  return out;
}

}  // namespace tavrel::tools
