// One run of the component as the host drives it: load, create, Init with
// the host connection, GetInfo, RegisterExtensionAs ... Done, release.
// Subcommands get an open session and use its helpers to reach members by
// name, with texts in UTF-8.
#pragma once

#include <string>
#include <vector>

#include "host/host_interfaces.h"
#include "tavrel-host/host_connection.h"
#include "tavrel-host/loader.h"

namespace tavrel::tools {

class Session {
 public:
  Session() = default;
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // False with the reason on stderr. registerFirst: see ComponentLoader::Load.
  bool Open(const std::string& componentPath, bool registerFirst = true);
  // Done and release; also run by the destructor.
  void Close();

  // Results of the start-up calls.
  LONG version = 0;
  HRESULT extensionResult = E_FAIL;
  std::string extensionName;

  IInitDone* initDone = nullptr;
  ILanguageExtender* extender = nullptr;
  HostConnection* host = nullptr;

  // Members by name (either language, any case); -1 when not found.
  LONG FindMethod(const std::string& name);
  LONG FindProp(const std::string& name);
  // Calls a method as a function with the parameters given (each VARIANT is
  // owned by the call and cleared afterwards); result may be null.
  HRESULT Call(const std::string& name, std::vector<VARIANT> params, VARIANT* result);
  HRESULT GetProp(const std::string& name, VARIANT* value);
  HRESULT SetProp(const std::string& name, const VARIANT& value);
  // A property as text, "" when it cannot be read; the component's lone
  // space for an empty value counts as empty.
  std::string TextProp(const std::string& name);
  // True when the text property was set; says which one on stderr if not.
  bool SetTextProp(const std::string& name, const std::string& utf8);
  // A call's integer value, or -1 when the call failed or gave none.
  LONG CallValue(const std::string& name, std::vector<VARIANT> params = {});

  // VARIANT builders and readers for the helpers above.
  static VARIANT Text(const std::string& utf8);
  static VARIANT Int(LONG number);
  static std::string AsText(const VARIANT& value);

 private:
  void EndStatusLine();
  ComponentLoader loader_;
  bool initialised_ = false;
};

}  // namespace tavrel::tools
