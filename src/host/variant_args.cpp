// VARIANT and BSTR conversions at the host boundary.
#include "host/variant_args.h"

#include "charset/cp1251.h"

namespace tavrel::host {

// Carries values between the host's VARIANTs and the component's windows-1251 strings and 32-bit
// integers. A parameter is read as a copy of its array element, converted, and the copy cleared; a
// string is written by way of a temporary VARIANT, cleared once the array has taken its own copy.
// Failed reads and conversions end as an empty string or 0, while failed writes return false.
std::string BstrToCp1251(const OLECHAR* text) {
  if (text == nullptr) return {};
  // The length prefix, not a terminator, bounds a BSTR: it may hold zeros.
  const auto length = SysStringLen(const_cast<BSTR>(text));
  std::u16string wide(reinterpret_cast<const char16_t*>(text), length);
  return charset::Utf16ToCp1251(wide, '?');
}

BSTR Cp1251ToBstr(std::string_view text) {
  const std::u16string wide = charset::Cp1251ToUtf16(text);
  // The explicit length carries zeros inside the text across; a terminator-based allocation would
  // stop at the first one.
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()),
                           static_cast<UINT>(wide.size()));
}

std::string VariantToCp1251(const VARIANT& value) {
  if (value.vt == VT_BSTR) return BstrToCp1251(value.bstrVal);
  VARIANT converted;
  VariantInit(&converted);
  std::string text;
  // The result goes into a separate VARIANT, so the caller's value stays unchanged despite the
  // const_cast.
  if (SUCCEEDED(VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, VT_BSTR)) &&
      converted.vt == VT_BSTR)
    text = BstrToCp1251(converted.bstrVal);
  // Frees the BSTR the conversion allocated; text already holds its own characters.
  VariantClear(&converted);
  return text;
}

std::int32_t VariantToInt(const VARIANT& value) {
  if (value.vt == VT_I4) return value.lVal;
  // A null BSTR is the empty string, which counts as 0 like any text that
  // is not a number.
  if (value.vt == VT_BSTR && value.bstrVal == nullptr) return 0;
  VARIANT converted;
  VariantInit(&converted);
  std::int32_t number = 0;
  // The text "12" gives 12; a number too large for 32 bits fails the conversion and leaves 0.
  if (SUCCEEDED(VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, VT_I4)) &&
      converted.vt == VT_I4)
    number = converted.lVal;
  VariantClear(&converted);
  return number;
}

void SetBstrVariant(VARIANT* out, std::string_view text) {
  VariantInit(out);
  out->vt = VT_BSTR;
  out->bstrVal = Cp1251ToBstr(text);
}

void SetIntVariant(VARIANT* out, std::int32_t number) {
  VariantInit(out);
  out->vt = VT_I4;
  out->lVal = number;
}

VARIANT GetParam(SAFEARRAY* params, std::int32_t index) {
  VARIANT value;
  VariantInit(&value);
  // Anything but an array of VARIANTs would be read past its elements.
  if (params == nullptr || params->cbElements != sizeof(VARIANT)) return value;
  LONG at = index;
  // An index out of bounds fails here, and the reset to VT_EMPTY keeps the result fit for the
  // caller's VariantClear.
  if (FAILED(SafeArrayGetElement(params, &at, &value))) VariantInit(&value);
  return value;
}

std::string GetStringParam(SAFEARRAY* params, std::int32_t index) {
  VARIANT value = GetParam(params, index);
  std::string text = VariantToCp1251(value);
  VariantClear(&value);
  return text;
}

std::int32_t GetIntParam(SAFEARRAY* params, std::int32_t index) {
  VARIANT value = GetParam(params, index);
  const std::int32_t number = VariantToInt(value);
  VariantClear(&value);
  return number;
}

bool PutParam(SAFEARRAY* params, std::int32_t index, const VARIANT& value) {
  if (params == nullptr || params->cbElements != sizeof(VARIANT)) return false;
  LONG at = index;
  // SafeArrayPutElement copies the VARIANT along with its string, so the caller still owns value
  // and must clear it.
  return SUCCEEDED(SafeArrayPutElement(params, &at, const_cast<VARIANT*>(&value)));
}

bool PutStringParam(SAFEARRAY* params, std::int32_t index, std::string_view text) {
  VARIANT value;
  SetBstrVariant(&value, text);
  const bool stored = PutParam(params, index, value);
  VariantClear(&value);
  return stored;
}

}  // namespace tavrel::host
