// The properties read and written by number, in plain C++: the COM
// side converts the VARIANT once and hands over windows-1251 text. A refusal
// is reported through the host's error log before it returns.
#pragma once

#include <cstdint>
#include <string>

namespace tavrel::host {

class AddIn;

struct PropertyValue {
  bool isNumber = false;
  std::int32_t number = 0;
  std::string text;  // windows-1251
};

enum class PropertyOutcome {
  kDone,     // S_OK
  kUnknown,  // S_FALSE: no such property, nothing reported
  kRefused,  // E_FAIL: already reported, or a received file that cannot be read
};

PropertyOutcome ReadProperty(AddIn& addIn, std::int32_t number, PropertyValue& value);
PropertyOutcome WriteProperty(AddIn& addIn, std::int32_t number, const std::string& text);

}  // namespace tavrel::host
