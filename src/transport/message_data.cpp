// The chain of the SMTP data stage (CrLfFilter, DotStuffer, end of data) and
// its sources.
#include "transport/message_data.h"

#include "platform/files.h"
#include "transport/limits.h"

namespace tavrel::transport {

long long MessageSource::Next(std::string_view& piece) {
  // A memory source signals its end like a file: substr clamps to what is left, so an exhausted
  // view gives an empty piece and 0.
  if (file_ == nullptr) {
    piece = memory_.substr(0, detail::kFilePieceBytes);
    memory_.remove_prefix(piece.size());
    return static_cast<long long>(piece.size());
  }
  // Sized on the first file read, then reused, so each read overwrites the bytes behind the
  // previous piece.
  if (buffer_.empty()) buffer_.resize(detail::kFilePieceBytes);
  const long long read = file_->Read(buffer_.data(), buffer_.size());
  if (read > 0) piece = std::string_view(buffer_.data(), static_cast<std::size_t>(read));
  return read;
}

void MessageDataEncoder::Feed(std::string_view piece, std::string& out) {
  normalised_.clear();
  lineEnds_.Feed(piece, normalised_);
  stuffer_.Feed(normalised_, out);
}

void MessageDataEncoder::Finish(std::string& out) {
  normalised_.clear();
  lineEnds_.Finish(normalised_);
  stuffer_.Feed(normalised_, out);
  // Added past the stuffer, so its period stays single: "a\r\n" ends as "a\r\n\r\n.\r\n".
  out += "\r\n.\r\n";
}

}  // namespace tavrel::transport
