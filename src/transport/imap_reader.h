// Cuts the bytes of an IMAP server into the pieces of its responses
// (RFC 3501, 7 and 9): the text of each line up to CR LF, and a literal
// announced at a line's end ("{N}" or "{N+}") handed out as it arrives,
// straight from the caller's buffer, whatever its size; the line that goes
// on after a literal is text again, of the same response. A line longer
// than detail::kMaxImapLineBytes is an error, so a server cannot grow our
// memory; a literal's size is the caller's to bound. Pure: no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel::transport {

class ImapReader {
 public:
  enum class Kind {
    kNeedMore,  // every byte given was taken; give more
    kText,      // bytes: one line without CR LF
    kLiteral,   // bytes: the next bytes of the current literal
    kError,     // a line too long, or a bad literal size; the reader stays here
  };
  struct Piece {
    Kind kind = Kind::kNeedMore;
    std::string_view bytes;
    // kText: the line ends in a literal of literalSize bytes, which the
    // next kLiteral pieces carry; otherwise the response ends here.
    bool literalFollows = false;
    std::uint64_t literalSize = 0;
  };

  // The next piece from input, of which consumed bytes were taken. A kText
  // piece's bytes stay valid until the next call; a kLiteral's are input's.
  Piece Next(std::string_view input, std::size_t& consumed);
  // Bytes of the current literal still to come.
  std::uint64_t LiteralLeft() const { return literalLeft_; }
  void Reset();

 private:
  std::string line_;
  bool lineDone_ = false;  // line_ was handed out and is to be cleared
  bool failed_ = false;
  std::uint64_t literalLeft_ = 0;
  bool inLiteral_ = false;
};

// The size of a literal announced at the end of a line, "{123}" or
// "{123+}"; false when the line does not end in one.
bool LiteralAtEnd(std::string_view line, std::uint64_t& size);

}  // namespace tavrel::transport
