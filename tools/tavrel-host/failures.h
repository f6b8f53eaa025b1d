// Why a connect member gave 0, told the way a user of mail tools expects
// ("cannot connect to HOST port 25: Connection refused"), with the exit code.
#pragma once

#include <string>

#include "tavrel-host/session.h"

namespace tavrel::tools {

int ReportConnectFailure(const char* who, Session& session, const std::string& server, bool pop3);

}  // namespace tavrel::tools
