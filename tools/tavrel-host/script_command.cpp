// `tavrel-host run SCRIPT|-`: one host script, from a file or standard
// input, run against the session's component through ILanguageExtender. The
// host connection prints the component's reports and status line.
#include <iostream>
#include <iterator>
#include <streambuf>

#include "tavrel-host/exit_codes.h"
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

int CheckScriptFile(const std::vector<std::string>& args) {
  const bool keepGoing = !args.empty() && args[0] == "--keep-going";
  if (args.size() != (keepGoing ? 2u : 1u)) {
    std::cerr << "run: give one script, or - for standard input (tavrel-host run --help)\n";
    return kExitUsage;
  }
  return kExitOk;
}

int RunScriptFile(Session& session, const std::vector<std::string>& args) {
  if (const int checked = CheckScriptFile(args); checked != kExitOk) return checked;
  const bool keepGoing = args[0] == "--keep-going";
  const std::string& name = args.back();
  std::string script, error;
  if (name == "-") {
    script.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else if (!sys::ReadWholeFile(name, script, error)) {
    std::cerr << "run: cannot read " << name << ": " << error << "\n";
    return kExitNoInput;
  }
  AfterStatusLine buffer(std::cout.rdbuf(), session.host);
  std::ostream out(&buffer);
  const int result = hostscript::RunScript(session.extender, script, out, keepGoing);
  out.flush();
  return result;
}

}  // namespace tavrel::tools
