// UTF-8, the script's and the terminal's text, to and from BSTR, without
// loss: the component decides what windows-1251 can hold, not the tool.
#pragma once

#include <string>
#include <string_view>

#include "platform/com.h"

namespace tavrel::hostscript {

BSTR Utf8ToBstr(std::string_view utf8);  // caller frees
std::string BstrToUtf8(const OLECHAR* text);  // null gives ""

}  // namespace tavrel::hostscript
