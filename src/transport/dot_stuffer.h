// SMTP transparency (RFC 5321, 4.5.2) as a filter fed in pieces: a line that
// begins with a period gets one more in front. A line begins at the start of
// the stream and after every CR LF, also when the pair was split between
// pieces. Any input is accepted; there is no failure.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::transport {

class DotStuffer {
 public:
  // Appends the stuffed form of piece to out.
  void Feed(std::string_view piece, std::string& out);
  void Reset();

 private:
  bool atLineStart_ = true;
  bool afterCr_ = false;
};

}  // namespace tavrel::transport
