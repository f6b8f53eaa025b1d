// `tavrel-host run SCRIPT|-`: one host script, from a file or standard
// input, run against the session's component through ILanguageExtender. The
// host connection prints the component's reports and status line.
#include <iostream>
#include <iterator>
#include <streambuf>

#include "tavrel-host/exit_codes.h"
#include "tavrel-host/script_parser.h"
#include "tavrel-host/script_runner.h"
#include "tavrel-host/subcommands.h"
#include "tavrel-host/system.h"

namespace tavrel::tools {
namespace {

// Standard output that first takes the component's live status line off
// the terminal, so a statement's result never continues it.
class AfterStatusLine final : public std::streambuf {
 public:
  AfterStatusLine(std::streambuf* target, HostConnection* host) : target_(target), host_(host) {}

 protected:
  int overflow(int ch) override {
    End();
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    return target_->sputc(traits_type::to_char_type(ch));
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    End();
    return target_->sputn(text, count);
  }
  int sync() override { return target_->pubsync(); }

 private:
  void End() {
    if (host_) host_->EndStatusLine();
  }
  std::streambuf* target_;
  HostConnection* host_;
};

}  // namespace

namespace {

struct RunArgs {
  bool keepGoing = false;
  bool checkOnly = false;
  std::string name;
};

int ParseRunArgs(const std::vector<std::string>& args, RunArgs& run) {
  for (const std::string& arg : args) {
    if (arg == "--keep-going") {
      run.keepGoing = true;
    } else if (arg == "--check") {
      run.checkOnly = true;
    } else if (run.name.empty() && (arg == "-" || arg.rfind("-", 0) != 0)) {
      run.name = arg;
    } else {
      std::cerr << "run: unexpected argument \"" << arg << "\" (tavrel-host run --help)\n";
      return kExitUsage;
    }
  }
  if (run.name.empty()) {
    std::cerr << "run: give one script, or - for standard input (tavrel-host run --help)\n";
    return kExitUsage;
  }
  return kExitOk;
}

int ReadScript(const std::string& name, std::string& script) {
  std::string error;
  if (name == "-") {
    script.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return kExitOk;
  }
  if (sys::ReadWholeFile(name, script, error)) return kExitOk;
  std::cerr << "run: cannot read " << name << ": " << error << "\n";
  return kExitNoInput;
}

}  // namespace

int CheckScriptFile(const std::vector<std::string>& args) {
  RunArgs run;
  if (const int parsed = ParseRunArgs(args, run); parsed != kExitOk) return parsed;
  if (!run.checkOnly) return kExitOk;
  // --check reads the script as the host compiles it, without a component.
  std::string script;
  if (const int read = ReadScript(run.name, script); read != kExitOk) return read;
  bool ok = true;
  for (const hostscript::ParsedLine& line : hostscript::ParseScript(script)) {
    if (line.ok) continue;
    std::cout << "line " << line.statement.lineNumber << ": " << line.error << "\n";
    ok = false;
  }
  return ok ? kCheckDone : kExitDataErr;
}

int RunScriptFile(Session& session, const std::vector<std::string>& args) {
  RunArgs run;
  if (const int parsed = ParseRunArgs(args, run); parsed != kExitOk) return parsed;
  std::string script;
  if (const int read = ReadScript(run.name, script); read != kExitOk) return read;
  const bool keepGoing = run.keepGoing;
  AfterStatusLine buffer(std::cout.rdbuf(), session.host);
  std::ostream out(&buffer);
  const int result = hostscript::RunScript(session.extender, script, out, keepGoing);
  out.flush();
  return result;
}

}  // namespace tavrel::tools
