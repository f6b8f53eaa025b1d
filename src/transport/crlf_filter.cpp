// Bare CR and bare LF become CR LF; CR LF pairs pass unchanged.
#include "transport/crlf_filter.h"

namespace tavrel::transport {

void CrLfFilter::Feed(std::string_view piece, std::string& out) {
  for (const char c : piece) {
    if (pendingCr_) {
      pendingCr_ = false;
      out += "\r\n";
      if (c == '\n') continue;
    }
    if (c == '\r') {
      pendingCr_ = true;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out.push_back(c);
    }
  }
}

void CrLfFilter::Finish(std::string& out) {
  if (pendingCr_) out += "\r\n";
  pendingCr_ = false;
}

}  // namespace tavrel::transport
