// Lines of an open file, read through a buffer. A line is everything up to and
// including the first CR LF; a bare LF or CR is ordinary line content. The last
// line of a file that does not end in CR LF is delivered without one. Lines of
// any length and lines holding NUL bytes are delivered whole. A read error is
// treated as the end of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

namespace tavrel::mime {

class LineReader {
 public:
  // Reads from the file's current position on. The file must outlive the
  // reader and must not be read or repositioned by anyone else meanwhile: the
  // reader reads ahead, so the file's own position runs ahead of the lines.
  explicit LineReader(platform::File& file);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line, CR LF included when the file holds one, in line; true.
  // False, with line empty, only at the end of the file. The file stays open.
  bool ReadLine(std::string& line);

  // Raw bytes following the last delivered line (for copying a body in
  // blocks after its header lines). Bytes read, 0 at the end, -1 on an error.
  long long Read(void* buffer, std::size_t size);

  // Offset in the file just past everything delivered so far.
  std::int64_t Position() const;

 private:
  bool Fill();

  platform::File& file_;
  // Storage only grows (a long line), so a read never clears bytes first:
  // [start_, end_) are undelivered.
  std::string buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  std::int64_t position_ = 0;
  bool atEnd_ = false;
};

}  // namespace tavrel::mime
