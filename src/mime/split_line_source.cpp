// Buffered piece reader over a file. Memory is one read block plus one piece,
// whatever the file holds.
#include "mime/split_line_source.h"

#include <cstring>

#include "mime/parse_limits.h"

namespace tavrel::mime::detail {

LineSource::LineSource(platform::File& file) : file_(file) {}

bool LineSource::Fill() {
  if (atEnd_) return false;
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  const std::size_t old = buffer_.size();
  buffer_.resize(old + limits::kReadBlock);
  const long long got = file_.Read(buffer_.data() + old, limits::kReadBlock);
  if (got <= 0) {
    buffer_.resize(old);
    atEnd_ = true;
    if (got < 0) readFailed_ = true;
    return false;
  }
  buffer_.resize(old + static_cast<std::size_t>(got));
  return true;
}

bool LineSource::Next(LinePiece& piece) {
  for (;;) {
    const std::size_t avail = buffer_.size() - start_;
    const char* begin = buffer_.data() + start_;
    const std::size_t window = avail < limits::kMaxLinePiece ? avail : limits::kMaxLinePiece;
    // A CR LF wholly inside the window ends the piece.
    for (std::size_t i = 0; i + 1 < window; ++i) {
      const char* cr = static_cast<const char*>(std::memchr(begin + i, '\r', window - 1 - i));
      if (!cr) break;
      i = static_cast<std::size_t>(cr - begin);
      if (begin[i + 1] == '\n') {
        piece.text = std::string_view(begin, i + 2);
        piece.lineStart = !midLine_;
        piece.lineEnd = true;
        midLine_ = false;
        start_ += i + 2;
        return true;
      }
    }
    if (avail >= limits::kMaxLinePiece) {
      // Too long for one piece: cut, but never between CR and LF.
      std::size_t cut = limits::kMaxLinePiece;
      if (begin[cut - 1] == '\r') --cut;
      piece.text = std::string_view(begin, cut);
      piece.lineStart = !midLine_;
      piece.lineEnd = false;
      midLine_ = true;
      start_ += cut;
      return true;
    }
    if (Fill()) continue;
    if (avail == 0) return false;
    // The last line of the file, without CR LF.
    piece.text = std::string_view(buffer_.data() + start_, avail);
    piece.lineStart = !midLine_;
    piece.lineEnd = true;
    midLine_ = false;
    start_ += avail;
    return true;
  }
}

}  // namespace tavrel::mime::detail
