// Collects one complete server reply from pieces as they arrive: for SMTP up
// to the end of the line whose fourth character is not "-", for a POP3 status
// up to the first CR LF. Bytes after the reply are left to the caller. A reply
// that grows past detail::kMaxReplyBytes without ending is marked overflowed
// and takes nothing more; it never becomes complete.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrel::transport {

enum class ReplyKind { Smtp, Pop3Status };

class ReplyAssembler {
 public:
  explicit ReplyAssembler(ReplyKind kind) : kind_(kind) {}

  // Takes bytes up to the end of the reply; the result is how many it took.
  std::size_t Feed(std::string_view piece);
  bool Complete() const { return complete_; }
  bool Overflowed() const { return overflowed_; }
  // The reply as received, CR LF pairs included.
  const std::string& Text() const { return text_; }
  void Reset();

 private:
  ReplyKind kind_;
  std::string text_;
  std::size_t lineStart_ = 0;
  bool complete_ = false;
  bool overflowed_ = false;
};

}  // namespace tavrel::transport
