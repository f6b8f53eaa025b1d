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
// Checks the command line before the component is loaded: 0, or the exit
// code with the reason on stderr, or kCheckDone when the check was the
// whole of the work (the run then ends with 0).
inline constexpr int kCheckDone = -1;
using CheckFn = int (*)(const std::vector<std::string>& args);

struct Subcommand {
  const char* name;
  const char* summary;  // one line for the tool's usage
  const char* help;     // the subcommand's --help, on stdout
  CheckFn check;        // may be null
  SubcommandFn run;
};

// The table, ended by an entry with a null name.
extern const Subcommand kSubcommands[];
// Options, codes and exit statuses shared by every subcommand.
extern const char* const kGlobalHelp;

int RunInfo(Session& session, const std::vector<std::string>& args);
int CheckScriptFile(const std::vector<std::string>& args);
int RunScriptFile(Session& session, const std::vector<std::string>& args);
int CheckSend(const std::vector<std::string>& args);
int RunSend(Session& session, const std::vector<std::string>& args);
int CheckReceive(const std::vector<std::string>& args);
int RunReceive(Session& session, const std::vector<std::string>& args);

}  // namespace tavrel::tools
