// tavrel-host: stands in for the host application. It loads the component
// the host's way, opens a session and runs one subcommand in it.
//   tavrel-host [--component PATH] SUBCOMMAND [ARGS...]
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tavrel-host/loader.h"
#include "tavrel-host/session.h"
#include "tavrel-host/subcommands.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: tavrel-host [--component PATH] SUBCOMMAND [ARGS...]\n");
  for (const auto* s = tavrel::tools::kSubcommands; s->name; ++s)
    std::fprintf(stderr, "  %s\n", s->usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrel::tools;
  std::string component;
  int next = 1;
  if (next + 1 < argc && std::strcmp(argv[next], "--component") == 0) {
    component = argv[next + 1];
    next += 2;
  }
  if (next >= argc) return Usage();
  const Subcommand* chosen = nullptr;
  for (const auto* s = kSubcommands; s->name; ++s)
    if (std::strcmp(s->name, argv[next]) == 0) chosen = s;
  if (!chosen) return Usage();
  const std::vector<std::string> args(argv + next + 1, argv + argc);

  Session session;
  if (!session.Open(component.empty() ? ComponentLoader::DefaultPath() : component)) return 1;
  const int code = chosen->run(session, args);
  session.Close();
  return code;
}
