// Runs host-script text against a component through ILanguageExtender only,
// as the host does: names looked up with FindMethod/FindProp, missing
// arguments filled from GetParamDefValue, functions called with CallAsFunc
// and procedures with CallAsProc. Values and out-parameters are printed to
// out as `Name = value`; a failed call, an unknown name or a malformed line
// is printed too and makes the result non-zero. Reports the component makes
// through IErrorLog are the host connection's to print, not this module's.
#pragma once

#include <ostream>
#include <string_view>

#include "host/host_interfaces.h"

namespace tavrel::hostscript {

// 0 when every statement succeeded, 1 otherwise. Every line runs, also
// after a failure, as the host goes on past a failed call when told to.
int RunScript(ILanguageExtender* component, std::string_view scriptText, std::ostream& out);

// A value in the script's form: integers bare, strings quoted, nothing as
// <empty>.
std::string FormatValue(const VARIANT& value);

}  // namespace tavrel::hostscript
