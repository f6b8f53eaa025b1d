// Reads one HTTP/1.1 answer as it arrives, in pieces of any size: the
// status line, the header fields, and a body sized by Content-Length, sent
// in chunks, or running to the end of the stream. Interim 1xx answers are
// skipped. It does not follow redirects, keep cookies, decompress, or take
// any transfer coding but chunked. Bounded: the header block by
// kMaxHttpHeaderBytes, the body by kMaxHttpBodyBytes, a chunk size line by
// the header cap too. Pure: no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel::transport {

class HttpResponseReader {
 public:
  enum class State { More, Done, Bad, TooLarge };

  // Takes the next bytes; anything after the answer's end is ignored.
  State Feed(std::string_view bytes);
  // The stream has ended: Done for a body that runs to the end, else Bad
  // (unless the answer was already complete).
  State Finish();
  State Current() const { return state_; }
  int Status() const { return status_; }
  // The decoded body; the caller wipes it when it holds a secret.
  std::string& Body() { return body_; }

 private:
  enum class Part { StatusLine, Header, Sized, ToClose, ChunkSize, ChunkData, ChunkEnd, Trailer };
  State Line(std::string_view line);
  State HeaderField(std::string_view line);
  State EndOfHeader();
  State Fail(State s) { return state_ = s; }

  State state_ = State::More;
  Part part_ = Part::StatusLine;
  std::string line_;
  std::size_t headerBytes_ = 0;
  int status_ = 0;
  int interim_ = 0;
  bool chunked_ = false;
  bool haveLength_ = false;
  std::uint64_t length_ = 0;  // Content-Length, or what is left of a chunk
  std::string body_;
};

}  // namespace tavrel::transport
