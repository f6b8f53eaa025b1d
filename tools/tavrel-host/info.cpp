// tavrel-host info: what the component tells the host about itself, its
// members as two tables in the form of the host-script reference (the names
// as the component gives them, upper-cased). Calls the component refuses
// are shown with their result instead of a value.
#include <cstdio>
#include <string>

#include "tavrel-host/subcommands.h"
#include "tavrel-host/text.h"

namespace tavrel::tools {

namespace {

// Prints the component's self-description to stdout: extension name and version first, then a
// Markdown table of properties and one of methods. Each table asks for the member count and then
// queries every number from 0 up to it. A failed call does not end the listing: its cell shows the
// result code or a question mark, and a failed count replaces just that table. The names pass
// through one helper that also frees the strings the component returned.
std::string Name(HRESULT hr, BSTR text) {
  std::string name = SUCCEEDED(hr) ? BstrToUtf8(text) : "(" + HresultText(hr) + ")";
  // Freed on the failure path too; SysFreeString accepts null, so a call that set no string needs
  // no check. It has to follow the conversion above, which still reads the text.
  SysFreeString(text);
  return name;
}

std::string PropName(ILanguageExtender* extender, LONG number, LONG alias) {
  BSTR text = nullptr;
  // The alias picks the language: the tables pass 0 for the English column and 1 for the Russian
  // one.
  const HRESULT hr = extender->GetPropName(number, alias, &text);
  return Name(hr, text);
}

std::string MethodName(ILanguageExtender* extender, LONG number, LONG alias) {
  BSTR text = nullptr;
  const HRESULT hr = extender->GetMethodName(number, alias, &text);
  return Name(hr, text);
}

// A failed call gives "?", so that it is not mistaken for a "no" from the component.
const char* YesNo(HRESULT hr, BOOL flag) { return FAILED(hr) ? "?" : flag ? "yes" : "no"; }

void ListProperties(ILanguageExtender* extender) {
  LONG count = 0;
  const HRESULT hr = extender->GetNProps(&count);
  if (FAILED(hr)) {
    std::printf("properties: %s\n", HresultText(hr).c_str());
    return;
  }
  std::printf("properties: %d\n\n", static_cast<int>(count));
  std::printf("| Number | English name | Russian name | Readable | Writable |\n");
  std::printf("|---|---|---|---|---|\n");
  for (LONG i = 0; i < count; ++i) {
    BOOL readable = FALSE, writable = FALSE;
    const HRESULT r = extender->IsPropReadable(i, &readable);
    const HRESULT w = extender->IsPropWritable(i, &writable);
    // The strings behind these c_str() calls are temporaries that live until the whole printf
    // statement ends. Moving a c_str() result into a variable beforehand would leave it dangling.
    std::printf("| %d | %s | %s | %s | %s |\n", static_cast<int>(i),
                PropName(extender, i, 0).c_str(), PropName(extender, i, 1).c_str(),
                YesNo(r, readable), YesNo(w, writable));
  }
  std::printf("\n");
}

void ListMethods(ILanguageExtender* extender) {
  LONG count = 0;
  const HRESULT hr = extender->GetNMethods(&count);
  if (FAILED(hr)) {
    std::printf("methods: %s\n", HresultText(hr).c_str());
    return;
  }
  std::printf("methods: %d\n\n", static_cast<int>(count));
  std::printf("| Number | English name | Russian name | Parameters | Defaults | Returns a value |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (LONG i = 0; i < count; ++i) {
    LONG params = 0;
    const HRESULT p = extender->GetNParams(i, &params);
    BOOL returns = FALSE;
    const HRESULT r = extender->HasRetVal(i, &returns);
    std::string defaults;
    // The parameter count is used only if the call that gave it succeeded; otherwise the row shows
    // "?" for the count and "-" for the defaults.
    for (LONG k = 0; SUCCEEDED(p) && k < params; ++k) {
      VARIANT value;
      VariantInit(&value);
      const HRESULT d = extender->GetParamDefValue(i, k, &value);
      defaults += k ? ", " : "";
      // VT_EMPTY means the parameter has no default. Three parameters with no default, a default
      // of 25 and a failed call give "none, 25, ?".
      defaults += FAILED(d) ? "?" : value.vt == VT_EMPTY ? "none" : Session::AsText(value);
      // Needed on every round, as the variant may own a string.
      VariantClear(&value);
    }
    std::printf("| %d | %s | %s | %s | %s | %s |\n", static_cast<int>(i),
                MethodName(extender, i, 0).c_str(), MethodName(extender, i, 1).c_str(),
                FAILED(p) ? "?" : std::to_string(params).c_str(),
                defaults.empty() ? "-" : defaults.c_str(), YesNo(r, returns));
  }
}

}  // namespace

int RunInfo(Session& session, const std::vector<std::string>&) {
  if (SUCCEEDED(session.extensionResult))
    std::printf("extension: %s\n", session.extensionName.c_str());
  else
    std::printf("extension: (%s)\n", HresultText(session.extensionResult).c_str());
  std::printf("version: %d\n", static_cast<int>(session.version));
  if (!session.extender) {
    std::printf("no ILanguageExtender\n");
    // The same value as kExitFailed; without the extender there are no members to list.
    return 1;
  }
  ListProperties(session.extender);
  ListMethods(session.extender);
  return 0;
}

}  // namespace tavrel::tools
