// The COM boundary's value conversions: BSTR and VARIANT to windows-1251
// strings and 32-bit integers and back, and the method parameter array.
// Values of another type are coerced as VariantChangeType does; what cannot
// be coerced, a missing parameter and a null array count as "" or 0. Text
// goes through the component's own windows-1251 table, never the system's
// ANSI code page; a character the code page lacks becomes "?".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com.h"

namespace tavrel::host {

std::string BstrToCp1251(const OLECHAR* text);  // null gives ""
BSTR Cp1251ToBstr(std::string_view text);     // caller frees; never null

std::string VariantToCp1251(const VARIANT& value);
std::int32_t VariantToInt(const VARIANT& value);

// out is overwritten without being cleared first: the caller hands in an
// initialised or empty VARIANT.
void SetBstrVariant(VARIANT* out, std::string_view text);
void SetIntVariant(VARIANT* out, std::int32_t number);

// A copy of the element at index (the caller clears it); VT_EMPTY when the
// array is null or the index lies outside it.
VARIANT GetParam(SAFEARRAY* params, std::int32_t index);
std::string GetStringParam(SAFEARRAY* params, std::int32_t index);
std::int32_t GetIntParam(SAFEARRAY* params, std::int32_t index);
// Stores a copy of value at index; false when the array cannot take it.
bool PutParam(SAFEARRAY* params, std::int32_t index, const VARIANT& value);
bool PutStringParam(SAFEARRAY* params, std::int32_t index, std::string_view text);

}  // namespace tavrel::host
