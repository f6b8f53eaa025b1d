// `tavrel-host run SCRIPT|-`: one host script, from a file or standard
// input, run against the session's component through ILanguageExtender. The
// host connection prints the component's reports and status line.
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <streambuf>

#include "tavrel-host/script_runner.h"
#include "tavrel-host/subcommands.h"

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
  AfterStatusLine buffer(std::cout.rdbuf(), session.host);
  std::ostream out(&buffer);
  const int result = hostscript::RunScript(session.extender, script, out);
  out.flush();
  return result;
}

}  // namespace tavrel::tools
