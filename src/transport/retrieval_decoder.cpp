// Un-stuffing and end-line detection in one pass with no look-back buffer:
// a leading period is held until the next byte says whether it starts the end
// line (".\r\n"), and ".\r" until the LF decides the same. Inside a line the
// next CR is found with memchr, and runs of lines that do not begin with a
// period are copied whole, so the state machine runs only at line starts.
#include "transport/retrieval_decoder.h"

#include <cstring>

namespace tavrel::transport {

std::size_t RetrievalDecoder::Feed(std::string_view piece, std::string& out) {
  const char* const begin = piece.data();
  const char* const end = begin + piece.size();
  const char* p = begin;
  while (p < end && state_ != State::Done) {
    if (state_ == State::Middle) {
      // Copies up to the next line that begins with a period, or to the end.
      const char* scan = p;
      for (;;) {
        const void* found = std::memchr(scan, '\r', static_cast<std::size_t>(end - scan));
        if (found == nullptr) {
          out.append(p, end);
          p = end;
          break;
        }
        const char* cr = static_cast<const char*>(found);
        if (cr + 1 == end) {
          out.append(p, end);
          p = end;
          state_ = State::MiddleCr;
          break;
        }
        if (cr[1] != '\n') {
          scan = cr + 1;
          continue;
        }
        const char* next = cr + 2;
        if (next == end || *next == '.') {
          out.append(p, next);
          p = next;
          state_ = State::LineStart;
          break;
        }
        // A line start without a period goes on as the middle of a line.
        scan = next;
      }
      continue;
    }
    const char c = *p++;
    switch (state_) {
      case State::LineStart:
        if (c == '.') {
          state_ = State::Dot;
        } else {
          out.push_back(c);
          state_ = c == '\r' ? State::MiddleCr : State::Middle;
        }
        break;
      case State::Dot:  // the held period is the stuffing and is dropped
        if (c == '\r') {
          state_ = State::DotCr;
        } else {
          out.push_back(c);
          state_ = State::Middle;
        }
        break;
      case State::DotCr:
        if (c == '\n') {
          state_ = State::Done;
        } else {
          out.push_back('\r');
          out.push_back(c);
          state_ = c == '\r' ? State::MiddleCr : State::Middle;
        }
        break;
      case State::MiddleCr:
        out.push_back(c);
        state_ = c == '\n' ? State::LineStart : (c == '\r' ? State::MiddleCr : State::Middle);
        break;
      case State::Middle:
      case State::Done:
        break;
    }
  }
  return static_cast<std::size_t>(p - begin);
}

}  // namespace tavrel::transport
