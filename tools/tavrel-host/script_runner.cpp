// The host-script runner over ILanguageExtender.
#include "script_runner.h"

#include <string>
#include <vector>

#include "script_parser.h"
#include "tavrel-host/text.h"

namespace tavrel::hostscript {
namespace {

struct OwnedVariant {
  VARIANT v;
  OwnedVariant() { VariantInit(&v); }
  // A script's strings may be a login's password.
  ~OwnedVariant() { tools::ClearWiped(v); }
  OwnedVariant(const OwnedVariant&) = delete;
  OwnedVariant& operator=(const OwnedVariant&) = delete;
};

// Overwrites target without clearing it, so it must hold nothing that needs freeing. The new BSTR
// belongs to target and goes with its VariantClear.
void SetValue(VARIANT& target, const Value& value) {
  VariantInit(&target);
  if (value.kind == Value::kInteger) {
    target.vt = VT_I4;
    target.lVal = value.number;
  } else if (value.kind == Value::kString) {
    target.vt = VT_BSTR;
    target.bstrVal = tools::Utf8ToBstr(value.text);
  }  // an out-parameter goes in empty
}

LONG Lookup(ILanguageExtender* component, const std::string& name, bool method) {
  BSTR wide = tools::Utf8ToBstr(name);
  LONG number = -1;
  const HRESULT hr = method ? component->FindMethod(wide, &number) : component->FindProp(wide, &number);
  SysFreeString(wide);
  // Only S_OK counts as found: another success code, such as S_FALSE, also gives -1, whatever was
  // written to number.
  return hr == S_OK ? number : -1;
}

std::string Where(const Statement& st) {
  return "line " + std::to_string(st.lineNumber) + ": ";
}

bool RunCall(ILanguageExtender* component, const Statement& st, std::ostream& out) {
  const LONG number = Lookup(component, st.name, true);
  if (number < 0) {
    out << Where(st) << "no method " << st.name << "\n";
    return false;
  }
  LONG declared = 0;
  component->GetNParams(number, &declared);
  if (static_cast<LONG>(st.arguments.size()) > declared) {
    out << Where(st) << st.name << " takes " << declared << " parameter(s)\n";
    return false;
  }
  SAFEARRAY* params = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(declared));
  for (LONG i = 0; i < declared; ++i) {
    OwnedVariant value;
    if (i < static_cast<LONG>(st.arguments.size())) SetValue(value.v, st.arguments[i]);
    else component->GetParamDefValue(number, i, &value.v);
    SafeArrayPutElement(params, &i, &value.v);
  }
  BOOL hasValue = FALSE;
  component->HasRetVal(number, &hasValue);
  OwnedVariant result;
  const HRESULT hr = hasValue ? component->CallAsFunc(number, &result.v, &params)
                              : component->CallAsProc(number, &params);
  bool ok = hr == S_OK;
  if (ok && hasValue) out << st.name << " = " << FormatValue(result.v) << "\n";
  for (LONG i = 0; i < static_cast<LONG>(st.arguments.size()); ++i) {
    if (st.arguments[i].kind != Value::kOut) continue;
    OwnedVariant written;
    SafeArrayGetElement(params, &i, &written.v);
    out << st.arguments[i].text << " = " << FormatValue(written.v) << "\n";
  }
  tools::DestroyWiped(params);
  if (!ok) out << Where(st) << st.name << " failed\n";
  return ok;
}

bool RunSet(ILanguageExtender* component, const Statement& st, std::ostream& out) {
  const LONG number = Lookup(component, st.name, false);
  if (number < 0) {
    out << Where(st) << "no property " << st.name << "\n";
    return false;
  }
  OwnedVariant value;
  SetValue(value.v, st.value);
  if (component->SetPropVal(number, &value.v) == S_OK) return true;
  out << Where(st) << "writing " << st.name << " failed\n";
  return false;
}

bool RunGet(ILanguageExtender* component, const Statement& st, std::ostream& out) {
  const LONG number = Lookup(component, st.name, false);
  if (number < 0) {
    out << Where(st) << "no property " << st.name << "\n";
    return false;
  }
  OwnedVariant value;
  if (component->GetPropVal(number, &value.v) == S_OK) {
    out << st.name << " = " << FormatValue(value.v) << "\n";
    return true;
  }
  out << Where(st) << "reading " << st.name << " failed\n";
  return false;
}

}  // namespace

std::string FormatValue(const VARIANT& value) {
  switch (value.vt) {
    case VT_EMPTY: return "<empty>";
    case VT_I4: return std::to_string(value.lVal);
    case VT_BSTR: return QuoteString(tools::BstrToUtf8(value.bstrVal));
    default: break;
  }
  // Other types are converted in a temporary, leaving value as it was; the text comes back
  // unquoted, unlike that of a VT_BSTR.
  OwnedVariant text;
  if (VariantChangeType(&text.v, const_cast<VARIANT*>(&value), 0, VT_BSTR) == S_OK &&
      text.v.vt == VT_BSTR)
    return tools::BstrToUtf8(text.v.bstrVal);
  return "<type " + std::to_string(value.vt) + ">";
}

int RunScript(ILanguageExtender* component, std::string_view scriptText, std::ostream& out,
              bool keepGoing) {
  const std::vector<ParsedLine> lines = ParseScript(scriptText);
  // A separate pass over the lines comes first, so an error on the last line still keeps the first
  // from running.
  for (const ParsedLine& line : lines) {
    if (!line.ok) {
      out << Where(line.statement) << line.error << " (nothing was run)\n";
      return 1;
    }
  }
  bool ok = true;
  for (const ParsedLine& line : lines) {
    const Statement& st = line.statement;
    bool done = true;
    switch (st.kind) {
      case Statement::kEmpty: break;
      case Statement::kCall: done = RunCall(component, st, out); break;
      case Statement::kSetProperty: done = RunSet(component, st, out); break;
      case Statement::kGetProperty: done = RunGet(component, st, out); break;
    }
    out.flush();
    ok = ok && done;
    if (!done && !keepGoing) break;
  }
  return ok ? 0 : 1;
}

}  // namespace tavrel::hostscript
