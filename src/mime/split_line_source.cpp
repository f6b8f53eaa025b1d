// Buffered piece reader over a byte source. Memory is one read block plus one
// piece, whatever the message holds.
#include "mime/split_line_source.h"

#include <cstring>
#include <new>

#include "mime/parse_limits.h"

namespace tavrel::mime::detail {

LineSource::LineSource(platform::File& file) : fileSource_(file), source_(&fileSource_) {}

LineSource::LineSource(ByteSource& source) : source_(&source) {}

bool LineSource::Fill() {
  if (atEnd_) return false;
  // A fill comes only while the unread tail is shorter than a piece, so a
  // whole read block always fits behind it.
  if (!buffer_) {
    buffer_.reset(new (std::nothrow) char[limits::kReadBlock + limits::kMaxLinePiece]);
    if (!buffer_) {
      atEnd_ = readFailed_ = true;
      return false;
    }
  }
  if (start_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  long long got = source_->Read(buffer_.get() + end_, limits::kReadBlock);
  if (got > static_cast<long long>(limits::kReadBlock)) got = -1;  // more than asked: a broken source
  if (got <= 0) {
    atEnd_ = true;
    if (got < 0) readFailed_ = true;
    return false;
  }
  end_ += static_cast<std::size_t>(got);
  return true;
}

bool LineSource::Next(LinePiece& piece) {
  for (;;) {
    const char* begin = buffer_ ? buffer_.get() + start_ : nullptr;
    bool lineEnd = false;
    const std::size_t cut = CutPiece(begin, end_ - start_, atEnd_, lineEnd);
    if (cut > 0) {
      piece.text = std::string_view(begin, cut);
      piece.lineStart = !midLine_;
      piece.lineEnd = lineEnd;
      midLine_ = !lineEnd;
      start_ += cut;
      return true;
    }
    if (atEnd_) return false;
    Fill();
  }
}

std::size_t CutPiece(const char* begin, std::size_t avail, bool atEnd, bool& lineEnd) {
  const std::size_t window = avail < limits::kMaxLinePiece ? avail : limits::kMaxLinePiece;
  // A CR LF wholly inside the window ends the piece.
  for (std::size_t i = 0; i + 1 < window; ++i) {
    const char* cr = static_cast<const char*>(std::memchr(begin + i, '\r', window - 1 - i));
    if (!cr) break;
    i = static_cast<std::size_t>(cr - begin);
    if (begin[i + 1] == '\n') {
      lineEnd = true;
      return i + 2;
    }
  }
  if (avail >= limits::kMaxLinePiece) {
    // Too long for one piece: cut, but never between CR and LF.
    lineEnd = false;
    return begin[limits::kMaxLinePiece - 1] == '\r' ? limits::kMaxLinePiece - 1 : limits::kMaxLinePiece;
  }
  // The last line of the stream, without CR LF.
  lineEnd = true;
  return atEnd ? avail : 0;
}

}  // namespace tavrel::mime::detail

namespace tavrel::mime {

long long FileSource::Read(char* buffer, std::size_t size) {
  return file_ != nullptr ? file_->Read(buffer, size) : -1;
}

}  // namespace tavrel::mime
