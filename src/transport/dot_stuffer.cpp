// Dot-stuffing for the message data; the only place that adds periods.
#include "transport/dot_stuffer.h"

namespace tavrel::transport {

void DotStuffer::Feed(std::string_view piece, std::string& out) {
  for (const char c : piece) {
    if (atLineStart_ && c == '.') out.push_back('.');
    out.push_back(c);
    atLineStart_ = afterCr_ && c == '\n';
    afterCr_ = c == '\r';
  }
}

void DotStuffer::Reset() {
  atLineStart_ = true;
  afterCr_ = false;
}

}  // namespace tavrel::transport
