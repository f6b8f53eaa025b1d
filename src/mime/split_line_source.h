// Lines of an open file in bounded pieces. A line ends after CR LF; a bare CR
// or LF is ordinary content. A line longer than the piece limit arrives in
// several pieces, never splitting its CR LF. A read error counts as the end
// of the file and is remembered.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace tavrel::mime::detail {

struct LinePiece {
  std::string_view text;  // valid until the next call
  bool lineStart = false;  // the first piece of its line
  bool lineEnd = false;    // the last piece: ends in CR LF or at the end of the file
};

class LineSource {
 public:
  // Reads from the file's current position; the file must outlive the source.
  explicit LineSource(platform::File& file);
  LineSource(const LineSource&) = delete;
  LineSource& operator=(const LineSource&) = delete;

  // False at the end of the file.
  bool Next(LinePiece& piece);
  bool ReadFailed() const { return readFailed_; }

 private:
  bool Fill();

  platform::File& file_;
  // One read block plus the unfinished tail of a piece, allocated on the
  // first read and never cleared: bytes [start_, end_) are unread.
  std::unique_ptr<char[]> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool atEnd_ = false;
  bool readFailed_ = false;
  bool midLine_ = false;
};

// True for a complete line holding only CR LF.
inline bool IsEmptyLine(const LinePiece& piece) {
  return piece.lineStart && piece.text == "\r\n";
}

}  // namespace tavrel::mime::detail
