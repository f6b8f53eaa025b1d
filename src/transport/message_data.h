// The wire form of a message between DATA and the end of data: line ends
// normalised to CR LF, then dot-stuffed, then the end-of-data sequence
// "\r\n.\r\n" whatever the message ends with. Fed in pieces; never fails.
// And where those pieces come from: a message file or a message in memory,
// cut alike, so the two put the same sends on the wire.
#pragma once

#include <string>
#include <string_view>

#include "transport/crlf_filter.h"
#include "transport/dot_stuffer.h"

namespace tavrel::platform {
class File;
}  // namespace tavrel::platform

namespace tavrel::transport {

// The message data in pieces of kFilePieceBytes: read from an open file, or
// cut from memory that must outlive the source.
class MessageSource {
 public:
  explicit MessageSource(platform::File& file) : file_(&file) {}
  explicit MessageSource(std::string_view memory) : memory_(memory) {}
  MessageSource(const MessageSource&) = delete;
  MessageSource& operator=(const MessageSource&) = delete;

  // The next piece, valid until the next call: its size, 0 at the end, -1 on
  // a read error.
  long long Next(std::string_view& piece);

 private:
  platform::File* file_ = nullptr;
  std::string buffer_;  // the file's piece
  std::string_view memory_;  // what is left of the message
};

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
