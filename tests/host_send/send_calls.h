// Calls a host makes on the component while sending, through
// ILanguageExtender only.
#pragma once

#include <cstdint>
#include <string>

#include "component.h"

namespace tavrel::testing {

// ConnectForSending(address); true when the call succeeded with the value 1.
bool ConnectForSending(Component& c, const std::string& address);
// CreateMessage(charset, transfer) with integer arguments, as a host passes
// them; the HRESULT.
HRESULT CreateMessage(Component& c, std::int32_t charset, std::int32_t transfer);
// CreateMessage, then From, Client, SubjectMessage and TextMessage (UTF-8).
bool CreateFilled(Component& c, std::int32_t charset, std::int32_t transfer,
                  const std::string& from, const std::string& to, const std::string& subject,
                  const std::string& text);
std::string TextOf(Component& c, const char* property);
std::int32_t IntOf(Component& c, const char* property);  // -999 when not VT_I4
// Mode can be read only with a record current, so one is created first.
std::int32_t ModeAfterCreate(Component& c);

}  // namespace tavrel::testing
