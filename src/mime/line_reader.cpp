// Buffered line reader. Bad input does not exist for it: any bytes make lines,
// and a read error ends the file.
#include "mime/line_reader.h"

#include <cstring>

#include "mime/limits.h"

namespace tavrel::mime {

LineReader::LineReader(platform::File& file) : file_(file) {
  position_ = file_.IsOpen() ? file_.Tell() : 0;
  if (position_ < 0) position_ = 0;
}

bool LineReader::Fill() {
  if (atEnd_) return false;
  // Drop what has been delivered before reading more.
  if (start_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  if (buffer_.size() - end_ < kLineReadAhead) buffer_.resize(end_ + kLineReadAhead);
  const long long got = file_.IsOpen() ? file_.Read(buffer_.data() + end_, kLineReadAhead) : -1;
  if (got <= 0) {
    atEnd_ = true;
    return false;
  }
  end_ += static_cast<std::size_t>(got);
  return true;
}

bool LineReader::ReadLine(std::string& line) {
  line.clear();
  std::size_t searchFrom = start_;
  // Each round either finds CR LF or reads more of the file, so the loop ends
  // with the file.
  for (;;) {
    const char* const data = buffer_.data();
    for (std::size_t i = searchFrom; i + 1 < end_;) {
      const void* cr = std::memchr(data + i, '\r', end_ - 1 - i);
      if (cr == nullptr) break;
      i = static_cast<std::size_t>(static_cast<const char*>(cr) - data);
      if (data[i + 1] == '\n') {
        line.assign(data + start_, i + 2 - start_);
        start_ = i + 2;
        position_ += static_cast<std::int64_t>(line.size());
        return true;
      }
      ++i;
    }
    // A CR as the last byte may pair with an LF not read yet.
    const std::size_t kept = end_ - start_;
    if (!Fill()) break;
    searchFrom = kept > 0 ? kept - 1 : 0;
  }
  if (start_ >= end_) return false;
  line.assign(buffer_.data() + start_, end_ - start_);
  position_ += static_cast<std::int64_t>(line.size());
  start_ = end_ = 0;
  return true;
}

long long LineReader::Read(void* buffer, std::size_t size) {
  const std::size_t buffered = end_ - start_;
  if (buffered > 0) {
    const std::size_t n = buffered < size ? buffered : size;
    std::memcpy(buffer, buffer_.data() + start_, n);
    start_ += n;
    position_ += static_cast<std::int64_t>(n);
    return static_cast<long long>(n);
  }
  if (atEnd_ || !file_.IsOpen()) return 0;
  const long long got = file_.Read(buffer, size);
  if (got > 0) position_ += got;
  if (got <= 0) atEnd_ = true;
  return got;
}

std::int64_t LineReader::Position() const { return position_; }

}  // namespace tavrel::mime
