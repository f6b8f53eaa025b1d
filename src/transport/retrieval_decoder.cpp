// Un-stuffing and end-line detection in one pass with no look-back buffer:
// a leading period is held until the next byte says whether it starts the end
// line (".\r\n"), and ".\r" until the LF decides the same.
#include "transport/retrieval_decoder.h"

namespace tavrel::transport {

std::size_t RetrievalDecoder::Feed(std::string_view piece, std::string& out) {
  std::size_t taken = 0;
  while (taken < piece.size() && state_ != State::Done) {
    const char c = piece[taken++];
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
      case State::Middle:
        out.push_back(c);
        if (c == '\r') state_ = State::MiddleCr;
        break;
      case State::MiddleCr:
        out.push_back(c);
        state_ = c == '\n' ? State::LineStart : (c == '\r' ? State::MiddleCr : State::Middle);
        break;
      case State::Done:
        break;
    }
  }
  return taken;
}

}  // namespace tavrel::transport
