// Bare CR and bare LF become CR LF; CR LF pairs pass unchanged.
#include "transport/crlf_filter.h"

namespace tavrel::transport {

// Runs between line ends are copied whole: messages are mostly such runs.
void CrLfFilter::Feed(std::string_view piece, std::string& out) {
  std::size_t at = 0;
  while (at < piece.size()) {
    if (pendingCr_) {
      pendingCr_ = false;
      out += "\r\n";
      if (piece[at] == '\n') {
        ++at;
        continue;
      }
    }
    std::size_t end = at;
    while (end < piece.size() && piece[end] != '\r' && piece[end] != '\n') ++end;
    out.append(piece.data() + at, end - at);
    if (end == piece.size()) break;
    if (piece[end] == '\r') {
      pendingCr_ = true;
    } else {
      out += "\r\n";
    }
    at = end + 1;
  }
}

void CrLfFilter::Finish(std::string& out) {
  if (pendingCr_) out += "\r\n";
  pendingCr_ = false;
}

}  // namespace tavrel::transport
