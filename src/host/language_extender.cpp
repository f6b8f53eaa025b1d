// ILanguageExtender: the host finds members by name, asks for their shape,
// reads and writes properties and calls methods by number. This is the COM
// boundary: BSTRs and VARIANTs are converted here once, on the way in and out.
#include "host/addin.h"
#include "host/com_guard.h"
#include "host/catalogue.h"
#include "host/property_access.h"
#include "host/variant_args.h"

namespace tavrel::host {
namespace {

// Answers the host's questions about members from the catalogue, and carries out property access
// and method calls by number. Properties go through ReadProperty and WriteProperty, whose outcome
// becomes an HRESULT here: S_FALSE for an unknown number, E_FAIL for a refusal. Methods go through
// a table of AddIn bodies in CallAsFunc, which CallAsProc also uses. Code that may throw runs
// inside GuardedCall or CallAsFunc's own try block, so the host receives a result code and not an
// exception.
HRESULT ToResult(PropertyOutcome outcome) {
  switch (outcome) {
    case PropertyOutcome::kDone: return S_OK;
    case PropertyOutcome::kUnknown: return S_FALSE;
    case PropertyOutcome::kRefused: break;
  }
  return E_FAIL;
}

// A name for the host, or an empty BSTR for a number outside the catalogue.
HRESULT GiveName(std::int32_t stringId, LONG alias, BSTR* out) {
  // Callers pass -1 as stringId for a number the catalogue lacks. A known member with an alias
  // other than 0 or 1 gets an empty name but S_OK. By COM convention the host frees the string.
  if (out == nullptr) return E_POINTER;
  if (stringId < 0) {
    *out = Cp1251ToBstr("");
    return S_FALSE;
  }
  *out = Cp1251ToBstr(MemberAlias(stringId, alias));
  return S_OK;
}

HRESULT GiveNumber(std::int32_t number, LONG* out) {
  if (out == nullptr) return E_POINTER;
  *out = number;
  // Number 0 is a real member, so only a negative one means not found. An unknown name stores -1
  // and returns S_FALSE.
  return number < 0 ? S_FALSE : S_OK;
}

}  // namespace

HRESULT AddIn::RegisterExtensionAs(BSTR* bstrExtensionName) {
  return GuardedCall(E_OUTOFMEMORY, [&]() -> HRESULT {
    if (bstrExtensionName == nullptr) return E_POINTER;
    *bstrExtensionName = Cp1251ToBstr(kExtensionName);
    return S_OK;
  });
}

HRESULT AddIn::GetNProps(LONG* plProps) {
  if (plProps == nullptr) return E_POINTER;
  *plProps = kPropertyCount;
  return S_OK;
}

HRESULT AddIn::FindProp(BSTR bstrPropName, LONG* plPropNum) {
  return GuardedCall(E_FAIL, [&]() -> HRESULT {
    return GiveNumber(host::FindProperty(BstrToCp1251(bstrPropName)), plPropNum);
  });
}

HRESULT AddIn::GetPropName(LONG lPropNum, LONG lPropAlias, BSTR* pbstrPropName) {
  return GuardedCall(E_OUTOFMEMORY, [&]() -> HRESULT {
    const PropertyInfo* info = FindPropertyInfo(lPropNum);
    return GiveName(info != nullptr ? info->stringId : -1, lPropAlias, pbstrPropName);
  });
}

HRESULT AddIn::GetPropVal(LONG lPropNum, VARIANT* pvarPropVal) {
  if (pvarPropVal == nullptr) return E_POINTER;
  // The host's variant may hold garbage on entry, so it is initialised, not cleared: clearing
  // could free a stray pointer. Done outside the guard, this also makes the clean-up below valid
  // whatever fails inside.
  VariantInit(pvarPropVal);
  const HRESULT hr = GuardedCall(E_FAIL, [&]() -> HRESULT {
    PropertyValue value;
    const PropertyOutcome outcome = ReadProperty(*this, lPropNum, value);
    EndLogCall();
    // For an unknown number the variant stays empty and the result is S_FALSE. That is a success
    // code, so the clean-up below skips it.
    if (outcome == PropertyOutcome::kDone) {
      if (value.isNumber) SetIntVariant(pvarPropVal, value.number);
      else SetBstrVariant(pvarPropVal, value.text);
    }
    return ToResult(outcome);
  });
  // A failed read hands out nothing.
  if (FAILED(hr)) {
    VariantClear(pvarPropVal);
    VariantInit(pvarPropVal);
  }
  return hr;
}

HRESULT AddIn::SetPropVal(LONG lPropNum, VARIANT* varPropVal) {
  return GuardedCall(E_FAIL, [&]() -> HRESULT {
    // Every value travels as text, numbers included, and WriteProperty gets only that string. A
    // null pointer counts as writing an empty string.
    const std::string text = varPropVal != nullptr ? VariantToCp1251(*varPropVal) : std::string();
    const HRESULT result = ToResult(WriteProperty(*this, lPropNum, text));
    EndLogCall();
    return result;
  });
}

// The number is not looked at: no property is write-only.
HRESULT AddIn::IsPropReadable(LONG, BOOL* pboolPropRead) {
  if (pboolPropRead == nullptr) return E_POINTER;
  *pboolPropRead = TRUE;
  return S_OK;
}

HRESULT AddIn::IsPropWritable(LONG lPropNum, BOOL* pboolPropWrite) {
  if (pboolPropWrite == nullptr) return E_POINTER;
  const PropertyInfo* info = FindPropertyInfo(lPropNum);
  // The flag is left unwritten here, so the caller must test for S_FALSE before using it.
  if (info == nullptr) return S_FALSE;
  *pboolPropWrite = info->writable ? TRUE : FALSE;
  return S_OK;
}

HRESULT AddIn::GetNMethods(LONG* plMethods) {
  if (plMethods == nullptr) return E_POINTER;
  *plMethods = kMethodCount;
  return S_OK;
}

HRESULT AddIn::FindMethod(BSTR bstrMethodName, LONG* plMethodNum) {
  return GuardedCall(E_FAIL, [&]() -> HRESULT {
    // The host:: prefix is required: inside this class a plain FindMethod would name the COM
    // method itself, not the catalogue search.
    return GiveNumber(host::FindMethod(BstrToCp1251(bstrMethodName)), plMethodNum);
  });
}

HRESULT AddIn::GetMethodName(LONG lMethodNum, LONG lMethodAlias, BSTR* pbstrMethodName) {
  return GuardedCall(E_OUTOFMEMORY, [&]() -> HRESULT {
    const MethodInfo* info = FindMethodInfo(lMethodNum);
    return GiveName(info != nullptr ? info->stringId : -1, lMethodAlias, pbstrMethodName);
  });
}

HRESULT AddIn::GetNParams(LONG lMethodNum, LONG* plParams) {
  if (plParams == nullptr) return E_POINTER;
  const MethodInfo* info = FindMethodInfo(lMethodNum);
  *plParams = info != nullptr ? info->paramCount : 0;
  return info != nullptr ? S_OK : S_FALSE;
}

// An empty variant means the parameter has no default. For ConnectForSending, parameter 0, the
// server, stays empty, while 1 and 2, user and password, get an empty string.
HRESULT AddIn::GetParamDefValue(LONG lMethodNum, LONG lParamNum, VARIANT* pvarParamDefValue) {
  if (pvarParamDefValue == nullptr) return E_POINTER;
  VariantInit(pvarParamDefValue);
  const MethodInfo* info = FindMethodInfo(lMethodNum);
  if (info != nullptr && info->zeroDefaults) SetIntVariant(pvarParamDefValue, 0);
  // The login of ConnectForSending is optional, so one-argument scripts run.
  // So is the name an attachment is shown under.
  if ((lMethodNum == kMethodConnectForSending && lParamNum >= 1 && lParamNum <= 2) ||
      (lMethodNum == kMethodAddAttachment && lParamNum == 1)) {
    // The type is overwritten directly; at this point the variant is empty or holds an integer, so
    // there is nothing to free.
    pvarParamDefValue->vt = VT_BSTR;
    pvarParamDefValue->bstrVal = Cp1251ToBstr("");
  }
  return S_OK;
}

HRESULT AddIn::HasRetVal(LONG lMethodNum, BOOL* pboolRetValue) {
  if (pboolRetValue == nullptr) return E_POINTER;
  const MethodInfo* info = FindMethodInfo(lMethodNum);
  if (info == nullptr) return S_FALSE;
  *pboolRetValue = info->hasRetVal ? TRUE : FALSE;
  return S_OK;
}

// CallAsFunc insists on a place for the result, so a procedure call lends it a scratch variant,
// then clears it to release any string the body returned.
HRESULT AddIn::CallAsProc(LONG lMethodNum, SAFEARRAY** paParams) {
  VARIANT scratch;
  VariantInit(&scratch);
  const HRESULT hr = CallAsFunc(lMethodNum, &scratch, paParams);
  VariantClear(&scratch);
  return hr;
}

HRESULT AddIn::CallAsFunc(LONG lMethodNum, VARIANT* pvarRetValue, SAFEARRAY** paParams) {
  if (pvarRetValue == nullptr) return E_POINTER;
  VariantInit(pvarRetValue);
  using Body = int (AddIn::*)(VARIANT*, SAFEARRAY**);
  // Indexed by MethodNumber, so the order must match that enum: entry 1 is ConnectForSending,
  // entry 8 Disconnect. A missing entry would compile and leave a null pointer at the end of the
  // table.
  static constexpr Body kBodies[kMethodCount] = {
      &AddIn::MethodMessageHaveAttach, &AddIn::MethodConnectForSending,
      &AddIn::MethodConnectForReply,   &AddIn::MethodSelectMessages,
      &AddIn::MethodGetMessage,        &AddIn::MethodGetAttachment,
      &AddIn::MethodCreateMessage,     &AddIn::MethodAddAttachment,
      &AddIn::MethodDisconnect,        &AddIn::MethodSend,
      &AddIn::MethodDelete,            &AddIn::MethodMarkRead,
      &AddIn::MethodAddInlineImage,    &AddIn::MethodAddHeader,
  };
  if (lMethodNum < 0 || lMethodNum >= kMethodCount) return S_FALSE;
  // Stays E_FAIL if the body throws, since the assignment in the try block is then never reached.
  HRESULT hr = E_FAIL;
  try {
    hr = (this->*kBodies[lMethodNum])(pvarRetValue, paParams) != 0 ? S_OK : E_FAIL;
  } catch (...) {
    RecoverFromException(lMethodNum, pvarRetValue);
  }
  // Closes the log call after success, failure or an exception. It has a guard of its own, whose
  // result is ignored, so trouble in the log cannot change hr.
  GuardedCall(S_OK, [&]() -> HRESULT {
    EndLogCall();
    return S_OK;
  });
  return hr;
}

// Runs inside CallAsFunc's handler. The body may already have stored a string in the result, so it
// is cleared before the 0 goes in.
void AddIn::RecoverFromException(LONG methodNumber, VARIANT* result) noexcept {
  VariantClear(result);
  SetIntVariant(result, 0);
  // The walk and its questions change nothing, so they only fail. Any other
  // body may have stopped half-way: the reset returns the object to idle,
  // as the documented failures of those methods do.
  if (methodNumber == kMethodMessageHaveAttach || methodNumber == kMethodGetMessage ||
      methodNumber == kMethodGetAttachment)
    return;
  // The reset can throw as well, and an exception leaving a noexcept function would end the
  // process; the mode is then set to idle by hand.
  try {
    ResetComponent();
  } catch (...) {
    // What could not be emptied stays registered for Done.
    mode = kModeIdle;
  }
}

}  // namespace tavrel::host
