// The chain of the SMTP data stage: CrLfFilter, DotStuffer, end of data.
#include "transport/message_data.h"

namespace tavrel::transport {

void MessageDataEncoder::Feed(std::string_view piece, std::string& out) {
  normalised_.clear();
  lineEnds_.Feed(piece, normalised_);
  stuffer_.Feed(normalised_, out);
}

void MessageDataEncoder::Finish(std::string& out) {
  normalised_.clear();
  lineEnds_.Finish(normalised_);
  stuffer_.Feed(normalised_, out);
  out += "\r\n.\r\n";
}

}  // namespace tavrel::transport
