// The body of a POP3 multi-line response (RFC 1939, 3) as a state machine fed
// in pieces: it drops the first period of every line that begins with one and
// stops at the end line, a line of a single period. Lines begin at the start
// and after every CR LF. What it emits keeps the CR LF of the last line and
// never the end line. Bytes after the end line are left to the caller. It
// keeps back at most two bytes (".", ".\r") between pieces; no failure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrel::transport {

class RetrievalDecoder {
 public:
  // Appends message text to out and returns how many bytes of piece it took:
  // all of them, or those up to and including the end line.
  std::size_t Feed(std::string_view piece, std::string& out);
  bool Finished() const { return state_ == State::Done; }
  void Reset() { state_ = State::LineStart; }

 private:
  enum class State { LineStart, Dot, DotCr, Middle, MiddleCr, Done };
  State state_ = State::LineStart;
};

}  // namespace tavrel::transport
