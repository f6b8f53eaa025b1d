// Line-end normalisation for what goes on the wire, fed in pieces: a CR or LF
// that is not part of a CR LF pair becomes CR LF, so no bare line end can
// reach a server that might read it as the end of the data. A CR at the end
// of a piece is held back until the next byte shows whether LF follows.
// Any input is accepted; there is no failure.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::transport {

class CrLfFilter {
 public:
  void Feed(std::string_view piece, std::string& out);
  // Completes a CR held back at the very end.
  void Finish(std::string& out);
  void Reset() { pendingCr_ = false; }

 private:
  bool pendingCr_ = false;
};

}  // namespace tavrel::transport
