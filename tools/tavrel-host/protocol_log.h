// --log FILE and -v: the component's own protocol log (its LogFile
// property), so a transcript exists for every scheme, TLS included. --log
// keeps it in FILE; -v shows on stderr what each stretch of calls added to
// it, in a private file of the temporary folder when no --log is given
// (removed at the end). A component without LogFile leaves -v to the
// transcript relay of plain sessions, as before.
#pragma once

#include <cstddef>
#include <string>

#include "tavrel-host/session.h"

namespace tavrel::tools {

class ProtocolLog {
 public:
  ProtocolLog() = default;
  ~ProtocolLog();
  ProtocolLog(const ProtocolLog&) = delete;
  ProtocolLog& operator=(const ProtocolLog&) = delete;

  // Sets LogFile for path (UTF-8; "" and !verbose: nothing to do). False
  // when the component has no LogFile property or no private file could be
  // made; command names the subcommand in the message on stderr.
  bool Begin(Session& session, const std::string& path, bool verbose, const char* command);
  bool Active() const { return !path_.empty(); }
  // With -v: prints on stderr what the log gained since the last Show.
  void Show();

 private:
  std::string path_;
  bool verbose_ = false;
  bool privateFile_ = false;
  std::size_t shown_ = 0;
};

}  // namespace tavrel::tools
