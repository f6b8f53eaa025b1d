// The tool's subcommands. To add one: write it in its own file as
// int RunX(Session&, const std::vector<std::string>& args), declare it here
// and add its line to the table in subcommands.cpp.
#pragma once

#include <string>
#include <vector>

#include "tavrel-host/session.h"

namespace tavrel::tools {

// args: what follows the subcommand's name. The result is the exit code.
using SubcommandFn = int (*)(Session& session, const std::vector<std::string>& args);

struct Subcommand {
  const char* name;
  const char* usage;  // one line for the help text
  SubcommandFn run;
};

// The table, ended by an entry with a null name.
extern const Subcommand kSubcommands[];

int RunInfo(Session& session, const std::vector<std::string>& args);
int RunScriptFile(Session& session, const std::vector<std::string>& args);
int RunSend(Session& session, const std::vector<std::string>& args);
int RunReceive(Session& session, const std::vector<std::string>& args);

}  // namespace tavrel::tools
