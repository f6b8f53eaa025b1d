// Runs host-script text against a component through ILanguageExtender only,
// as the host does: names looked up with FindMethod/FindProp, missing
// arguments filled from GetParamDefValue, functions called with CallAsFunc
// and procedures with CallAsProc. Values and out-parameters are printed to
// out as `Name = value`. As the host compiles a module before it runs it, a
// malformed line is reported and nothing runs; as an unhandled failure ends
// the host's procedure, the first failing statement (a failed call, an
// unknown name) ends the script, unless keepGoing asks to run every line.
// Reports the component makes through IErrorLog are the host connection's
// to print, not this module's.
#pragma once

#include <ostream>
#include <string_view>

#include "host/host_interfaces.h"

namespace tavrel::hostscript {

// 0 when every statement succeeded, 1 otherwise.
int RunScript(ILanguageExtender* component, std::string_view scriptText, std::ostream& out,
              bool keepGoing = false);

// A value in the script's form: integers bare, strings quoted, nothing as
// <empty>.
std::string FormatValue(const VARIANT& value);

}  // namespace tavrel::hostscript
