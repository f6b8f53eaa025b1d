// `tavrel-host run SCRIPT|-`: one host script, from a file or standard
// input, run against the session's component through ILanguageExtender. The
// host connection prints the component's reports and status line.
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "tavrel-host/script_runner.h"
#include "tavrel-host/subcommands.h"

namespace tavrel::tools {
namespace {

bool ReadScript(const std::string& name, std::string& text) {
  if (name == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return true;
  }
  std::ifstream file(name, std::ios::binary);
  if (!file) return false;
  std::ostringstream all;
  all << file.rdbuf();
  text = all.str();
  return true;
}

}  // namespace

int RunScriptFile(Session& session, const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::cerr << "usage: tavrel-host run SCRIPT   (- for standard input)\n";
    return 2;
  }
  std::string script;
  if (!ReadScript(args[0], script)) {
    std::cerr << "cannot read " << args[0] << "\n";
    return 2;
  }
  return hostscript::RunScript(session.extender, script, std::cout);
}

}  // namespace tavrel::tools
