// tavrel-host: stands in for the host application. It loads the component
// the host's way, opens a session and runs one subcommand in it.
//   tavrel-host [--component PATH] [--no-register] SUBCOMMAND [ARGS...]
// Help and the version need no component; nothing thrown leaves main.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tavrel-host/exit_codes.h"
#include "tavrel-host/loader.h"
#include "tavrel-host/session.h"
#include "tavrel-host/subcommands.h"
#include "tavrel-host/system.h"

namespace tavrel::tools {
namespace {

// Turns the command line into one subcommand run inside one component session, and its result into
// the process exit status. Global options are read up to the first other word, which must name a
// subcommand or ask for help or the version. Help and the subcommand's own check are settled
// before the session opens, so a typing error costs no load or connection. After the run the
// session is closed, and main flushes stdout and returns the code.
constexpr const char* kToolVersion = "1.1";

void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "usage: tavrel-host [--component PATH] [--no-register] SUBCOMMAND [ARGS...]\n"
               "       tavrel-host SUBCOMMAND --help | --help | --version\n\n");
  for (const auto* s = kSubcommands; s->name; ++s) std::fprintf(to, "  %s\n", s->summary);
  std::fputs(kGlobalHelp, to);
}

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

int Run(const std::vector<std::string>& argv) {
  std::string component;
  bool registerFirst = true;
  std::size_t next = 0;
  for (; next < argv.size(); ++next) {
    // A --component with no path after it ends the loop and is then reported as an unknown
    // subcommand.
    if (argv[next] == "--component" && next + 1 < argv.size()) {
      component = argv[++next];
    } else if (argv[next] == "--no-register") {
      registerFirst = false;
    } else {
      break;
    }
  }
  if (next >= argv.size()) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  if (IsHelp(argv[next])) {
    PrintUsage(stdout);
    return kExitOk;
  }
  const bool version = argv[next] == "--version";
  const Subcommand* chosen = nullptr;
  // The table ends with an entry whose name is null, which both this loop and the usage text rely
  // on.
  for (const auto* s = kSubcommands; s->name; ++s)
    if (argv[next] == s->name) chosen = s;
  if (!chosen && !version) {
    std::fprintf(stderr, "tavrel-host: no subcommand \"%s\"\n\n", argv[next].c_str());
    PrintUsage(stderr);
    return kExitUsage;
  }
  const std::vector<std::string> args(argv.begin() + static_cast<long>(next) + 1, argv.end());
  if (chosen) {
    for (const std::string& arg : args) {
      // Words after "--" are data for the subcommand, so a "--help" there does not ask for help.
      if (arg == "--") break;
      if (IsHelp(arg)) {
        std::fputs(chosen->help, stdout);
        return kExitOk;
      }
    }
    // A wrong command line is told before anything is loaded or connected.
    if (chosen->check) {
      const int checked = chosen->check(args);
      // kCheckDone means the check has already done all that was asked, so the tool ends with
      // success without a session.
      if (checked == kCheckDone) return kExitOk;
      if (checked != kExitOk) return checked;
    }
  }
  // Printed before the component is opened, so --version still tells the tool's own version, and
  // exits with 0, when the component cannot be loaded.
  if (version) std::printf("tavrel-host %s\n", kToolVersion);

  Session session;
  const std::string path = component.empty() ? ComponentLoader::DefaultPath() : component;
  if (!session.Open(path, registerFirst)) return version ? kExitOk : kExitUnavailable;
  if (version) {
    std::printf("component %s version %d (%s)\n", session.extensionName.c_str(),
                static_cast<int>(session.version), path.c_str());
    return kExitOk;
  }
  const int code = chosen->run(session, args);
  session.Close();
  return code;
}

}  // namespace
}  // namespace tavrel::tools

int main(int argc, char** argv) {
  using namespace tavrel::tools;
  try {
    // Before any password is read: no core dump will hold it.
    sys::KeepSecretsOutOfDumps();
    sys::PrepareStreams();
    const int code = Run(sys::Arguments(argc, argv));
    std::fflush(stdout);
    return code;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tavrel-host: internal error: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "tavrel-host: internal error\n");
  }
  return kExitSoftware;
}
