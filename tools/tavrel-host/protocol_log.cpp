// The log is read back whole (it never passes 10 MiB) from where the last
// Show stopped; a turn-over to NAME.1 in between starts it again from the top.
#include "tavrel-host/protocol_log.h"

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/sysinfo.h"
#include "charset/cp1251.h"
#include "tavrel-host/system.h"
#include "tavrel-host/transcript.h"

namespace tavrel::tools {

ProtocolLog::~ProtocolLog() {
  if (privateFile_) sys::Remove(path_);
}

bool ProtocolLog::Begin(Session& session, const std::string& path, bool verbose, const char* command) {
  verbose_ = verbose;
  if (path.empty() && !verbose) return true;
  if (session.FindProp("LogFile") < 0) {
    std::fprintf(stderr, "%s: %s needs a component with the LogFile property\n", command,
                 path.empty() ? "-v for a TLS session" : "--log");
    return false;
  }
  std::string file = path;
  if (file.empty()) {
    std::string folder;
    std::string error;
    if (!platform::TempDirectory(folder)) folder.clear();
    file = charset::Cp1251ToUtf8(folder) + "tavrel-host-" + std::to_string(platform::ProcessId()) +
           "-" + std::to_string(platform::HighResolutionTicks() % 1000000007u) + ".log";
    if (folder.empty() || !sys::WriteNewFile(file, "", false, error)) {
      std::fprintf(stderr, "%s: -v: no private file for the protocol log: %s\n", command,
                   error.c_str());
      return false;
    }
    privateFile_ = true;
  } else {
    std::string bytes;
    std::string error;
    if (sys::ReadWholeFile(file, bytes, error)) shown_ = bytes.size();  // only this run's lines
  }
  if (!session.SetTextProp("LogFile", file)) {
    if (privateFile_) sys::Remove(file);
    privateFile_ = false;
    return false;
  }
  path_ = file;
  return true;
}

void ProtocolLog::Show() {
  if (!verbose_ || path_.empty()) return;
  std::string bytes;
  std::string error;
  if (!sys::ReadWholeFile(path_, bytes, error)) return;
  if (bytes.size() < shown_) shown_ = 0;
  std::size_t at = shown_;
  // Each turn prints one whole line; a line still being written waits.
  while (at < bytes.size()) {
    const std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) break;
    std::fprintf(stderr, "%s\n", TerminalSafe(std::string_view(bytes).substr(at, end - at)).c_str());
    at = end + 1;
  }
  shown_ = at;
}

}  // namespace tavrel::tools
