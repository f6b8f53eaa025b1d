// The wire form of a message between DATA and the end of data: line ends
// normalised to CR LF, then dot-stuffed, then the end-of-data sequence
// "\r\n.\r\n" whatever the message ends with. Fed in pieces; never fails.
#pragma once

#include <string>
#include <string_view>

#include "transport/crlf_filter.h"
#include "transport/dot_stuffer.h"

namespace tavrel::transport {

class MessageDataEncoder {
 public:
  void Feed(std::string_view piece, std::string& out);
  // Appends whatever was held back and the end-of-data sequence.
  void Finish(std::string& out);

 private:
  CrLfFilter lineEnds_;
  DotStuffer stuffer_;
  std::string normalised_;
};

}  // namespace tavrel::transport
