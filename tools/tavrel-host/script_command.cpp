// `tavrel-host run SCRIPT|-`: one host script, from a file or standard
// input, run against the session's component through ILanguageExtender. The
// host connection prints the component's reports and status line.
#include <iostream>
#include <iterator>
#include <streambuf>

#include "tavrel-host/exit_codes.h"
#include "tavrel-host/input_text.h"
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
  std::string bytes;
  if (name == "-") {
    bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else if (!sys::ReadWholeFile(name, bytes, error)) {
    std::cerr << "run: cannot read " << name << ": " << error << "\n";
    return kExitNoInput;
  }
  script = InputTextToUtf8(bytes);
  return kExitOk;
}

// The strings the component would get with "?" in a character's place,
// one line each in out; true when there is none.
bool StringsFitCodePage(const std::vector<hostscript::ParsedLine>& lines, std::ostream& out) {
  bool fit = true;
  for (const hostscript::ParsedLine& line : lines) {
    if (!line.ok) continue;
    std::vector<const hostscript::Value*> values{&line.statement.value};
    for (const hostscript::Value& argument : line.statement.arguments) values.push_back(&argument);
    for (const hostscript::Value* value : values) {
      Unrepresentable found;
      if (value->kind != hostscript::Value::kString || !FindUnrepresentable(value->text, found))
        continue;
      found.line = static_cast<std::size_t>(line.statement.lineNumber);
      out << DescribeUnrepresentable(found) << "\n";
      fit = false;
      break;
    }
  }
  return fit;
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
  const std::vector<hostscript::ParsedLine> lines = hostscript::ParseScript(script);
  for (const hostscript::ParsedLine& line : lines) {
    if (line.ok) continue;
    std::cout << "line " << line.statement.lineNumber << ": " << line.error << "\n";
    ok = false;
  }
  if (!StringsFitCodePage(lines, std::cout)) ok = false;
  return ok ? kCheckDone : kExitDataErr;
}

int RunScriptFile(Session& session, const std::vector<std::string>& args) {
  RunArgs run;
  if (const int parsed = ParseRunArgs(args, run); parsed != kExitOk) return parsed;
  std::string script;
  if (const int read = ReadScript(run.name, script); read != kExitOk) return read;
  // Refused before anything runs, as a malformed line is.
  if (!StringsFitCodePage(hostscript::ParseScript(script), std::cerr)) {
    std::cerr << "run: nothing was run; the component cannot hold those characters\n";
    return kExitDataErr;
  }
  const bool keepGoing = run.keepGoing;
  AfterStatusLine buffer(std::cout.rdbuf(), session.host);
  std::ostream out(&buffer);
  const int result = hostscript::RunScript(session.extender, script, out, keepGoing);
  out.flush();
  return result;
}

}  // namespace tavrel::tools
