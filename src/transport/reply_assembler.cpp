// Reply collection, byte by byte so the result never depends on where the
// network cut the reply. Overflow and completion both stop the intake.
#include "transport/reply_assembler.h"

#include "transport/limits.h"

namespace tavrel::transport {

std::size_t ReplyAssembler::Feed(std::string_view piece) {
  std::size_t taken = 0;
  while (taken < piece.size() && !complete_ && !overflowed_) {
    if (text_.size() >= detail::kMaxReplyBytes) {
      overflowed_ = true;
      break;
    }
    const char c = piece[taken++];
    text_.push_back(c);
    if (c != '\n' || text_.size() < 2 || text_[text_.size() - 2] != '\r') continue;
    if (kind_ == ReplyKind::Pop3Status) {
      complete_ = true;
    } else {
      // A line shorter than four characters cannot announce a continuation.
      const std::size_t length = text_.size() - lineStart_;
      complete_ = length < 4 || text_[lineStart_ + 3] != '-';
      lineStart_ = text_.size();
    }
  }
  return taken;
}

void ReplyAssembler::Reset() {
  text_.clear();
  lineStart_ = 0;
  complete_ = false;
  overflowed_ = false;
}

}  // namespace tavrel::transport
