// Dot-stuffing for the message data; the only place that adds periods.
#include "transport/dot_stuffer.h"

#include <cstring>

namespace tavrel::transport {

// Copies the piece a line at a time: only the first byte of a line can need
// a period, so the bytes up to the next LF go out whole.
void DotStuffer::Feed(std::string_view piece, std::string& out) {
  std::size_t at = 0;
  while (at < piece.size()) {
    if (atLineStart_ && piece[at] == '.') out.push_back('.');
    const void* lf = std::memchr(piece.data() + at, '\n', piece.size() - at);
    const std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - piece.data()) + 1
                               : piece.size();
    out.append(piece.data() + at, end - at);
    const bool crBefore = end - at >= 2 ? piece[end - 2] == '\r' : afterCr_;
    atLineStart_ = piece[end - 1] == '\n' && crBefore;
    afterCr_ = piece[end - 1] == '\r';
    at = end;
  }
}

void DotStuffer::Reset() {
  atLineStart_ = true;
  afterCr_ = false;
}

}  // namespace tavrel::transport
