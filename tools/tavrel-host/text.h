// Text conversions of the tool and of the tests' fake host: the terminal and
// scripts speak UTF-8, the component's boundary UTF-16 BSTRs. Nothing is
// narrowed to windows-1251 here: what that can hold is the component's call.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/com.h"

namespace tavrel::tools {

std::string Utf16ToUtf8(const char16_t* text, std::size_t units);
std::string BstrToUtf8(BSTR text);  // null gives ""
std::u16string Utf8ToUtf16(std::string_view text);
BSTR Utf8ToBstr(std::string_view text);  // the caller frees it
// Zeroes the characters of a string that held a secret; free it after.
void WipeBstr(BSTR text);
// VariantClear and SafeArrayDestroy (of a vector of VARIANTs) that first
// zero the strings they free, so no freed block (or the system's cache of
// freed strings) keeps a password.
void ClearWiped(VARIANT& value);
void DestroyWiped(SAFEARRAY* array);
// "0x80004001 (E_NOTIMPL)" and the like.
std::string HresultText(HRESULT hr);

}  // namespace tavrel::tools
