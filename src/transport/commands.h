// The one place where command lines are built: a fixed head such as
// "MAIL FROM:" or "USER ", a value, and CR LF. A value holding CR or LF is
// refused (false, line left empty), so no caller can inject a second command.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::transport::detail {

bool BuildCommand(std::string_view head, std::string_view value, std::string& line);

}  // namespace tavrel::transport::detail
