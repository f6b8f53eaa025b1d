// Lines of a byte source (a file, or a message as it arrives) in bounded
// pieces. A line ends after CR LF; a bare CR or LF is ordinary content. A
// line longer than the piece limit arrives in several pieces, never
// splitting its CR LF; how the source cuts its reads changes nothing. A read
// error counts as the end of the stream and is remembered.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "mime/byte_source.h"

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
  // Reads source to its end; it must outlive this.
  explicit LineSource(ByteSource& source);
  LineSource(const LineSource&) = delete;
  LineSource& operator=(const LineSource&) = delete;

  // False at the end of the stream.
  bool Next(LinePiece& piece);
  bool ReadFailed() const { return readFailed_; }

 private:
  bool Fill();

  FileSource fileSource_;  // for a file given directly
  ByteSource* source_;
  // One read block plus the unfinished tail of a piece, allocated on the
  // first read and never cleared: bytes [start_, end_) are unread.
  std::unique_ptr<char[]> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool atEnd_ = false;
  bool readFailed_ = false;
  bool midLine_ = false;
};

// Where the piece that begins at begin ends, by the rule above, when avail
// bytes of the stream are known: 0 when more bytes are needed to tell, and
// at the end of the stream 0 only when nothing is left. The rule depends
// on the bytes alone, so any two readers of one stream cut it alike.
std::size_t CutPiece(const char* begin, std::size_t avail, bool atEnd, bool& lineEnd);

// The pieces a LineSource would give for a stream that arrives in blocks of
// any size: what the splitter hands over is cut here as the file of a part
// would have been. Holds at most one unfinished piece.
class PieceCutter {
 public:
  // Calls take(const LinePiece&) for each piece the bytes complete, and
  // stops with false as soon as take returns false.
  template <class Take>
  bool Feed(std::string_view bytes, Take&& take) {
    if (pending_.empty()) {
      std::size_t used = 0;
      const bool ok = Cut(bytes, false, used, take);
      pending_.assign(bytes.substr(used));
      return ok;
    }
    pending_.append(bytes);
    std::size_t used = 0;
    const bool ok = Cut(pending_, false, used, take);
    pending_.erase(0, used);
    return ok;
  }

  // The end of the stream: the rest, as the last pieces.
  template <class Take>
  bool Finish(Take&& take) {
    std::size_t used = 0;
    const bool ok = Cut(pending_, true, used, take);
    pending_.clear();
    midLine_ = false;
    return ok;
  }

 private:
  template <class Take>
  bool Cut(std::string_view bytes, bool atEnd, std::size_t& used, Take& take) {
    for (;;) {
      LinePiece piece;
      const std::size_t cut = CutPiece(bytes.data() + used, bytes.size() - used, atEnd, piece.lineEnd);
      if (cut == 0) return true;
      piece.text = bytes.substr(used, cut);
      piece.lineStart = !midLine_;
      midLine_ = !piece.lineEnd;
      used += cut;
      if (!take(static_cast<const LinePiece&>(piece))) return false;
    }
  }

  std::string pending_;
  bool midLine_ = false;
};

// True for a complete line holding only CR LF.
inline bool IsEmptyLine(const LinePiece& piece) {
  return piece.lineStart && piece.text == "\r\n";
}

}  // namespace tavrel::mime::detail
