// Strings and numbers across the host boundary. Inside, text is windows-1251
// bytes; outside, BSTR (UTF-16). Conversion uses the component's own table,
// never the system's ANSI code page, so the result is the same everywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com.h"

namespace tavrel::host {

// A new BSTR the caller owns; null only when memory runs out.
BSTR ToBstr(std::string_view cp1251);
// A null BSTR reads as the empty string. Characters outside windows-1251
// become '?'.
std::string FromBstr(const OLECHAR* text);

// A VARIANT's string member read as text, without checking its type (the
// method bodies take parameters that way).
std::string VariantBstrText(const VARIANT& value);

// Stores text or a number into a VARIANT that holds nothing the caller owns
// (it is overwritten, not cleared).
void SetVariantText(VARIANT* target, std::string_view cp1251);
void SetVariantInt(VARIANT* target, std::int32_t number);

}  // namespace tavrel::host
