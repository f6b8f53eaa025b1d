// Lines may end in LF alone, as lenient HTTP readers take them; the body's
// framing is exact. A Content-Length given twice must agree; with
// Transfer-Encoding it is ignored (RFC 9112, 6.3).
#include "transport/http_response.h"

#include "transport/limits.h"

namespace tavrel::transport {
namespace {

// Folds ASCII letters alone and ignores the locale, so a byte above 0x7F passes unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Takes digits alone: no sign, no spaces, not empty. Eighteen digits stay below 10^18, so the
// 64-bit sum cannot overflow. On false, value may hold a partial number.
bool Decimal(std::string_view s, std::uint64_t& value) {
  if (s.empty() || s.size() > 18) return false;
  value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

// Body parts are copied in blocks, while the rest is gathered byte by byte into line_ and handed
// to Line at each LF. Once state_ has left More, further calls change nothing.
HttpResponseReader::State HttpResponseReader::Feed(std::string_view bytes) {
  // Each turn consumes at least one byte or ends the reading.
  while (!bytes.empty() && state_ == State::More) {
    if (part_ == Part::Sized || part_ == Part::ChunkData || part_ == Part::ToClose) {
      std::size_t take = bytes.size();
      // With 5 bytes left of a chunk and 8 in hand, 5 are taken and the other 3 are read as lines
      // on the next turn.
      if (part_ != Part::ToClose && take > length_) take = static_cast<std::size_t>(length_);
      // Checked before the append, so body_ never grows past the cap, not even for one piece.
      if (body_.size() + take > detail::kMaxHttpBodyBytes) return Fail(State::TooLarge);
      body_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (part_ == Part::ToClose) continue;
      length_ -= take;
      if (length_ == 0) {
        if (part_ == Part::Sized) return state_ = State::Done;
        // The chunk's data is followed by a line end of its own, which Line expects as an empty
        // line.
        part_ = Part::ChunkEnd;
      }
      continue;
    }
    const char c = bytes.front();
    bytes.remove_prefix(1);
    // The count also takes chunk size lines and trailers, and it is not reset between interim
    // answers. It bounds line_ as well, since a line without an LF runs into the same cap.
    if (++headerBytes_ > detail::kMaxHttpHeaderBytes) return Fail(State::TooLarge);
    if (c != '\n') {
      line_.push_back(c);
      continue;
    }
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    const State s = Line(line_);
    line_.clear();
    if (s != State::More) return state_ = s;
  }
  return state_;
}

HttpResponseReader::State HttpResponseReader::Line(std::string_view line) {
  switch (part_) {
    case Part::StatusLine: {
      // HTTP/1.x SP 3DIGIT [SP reason]
      if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || line[8] != ' ') return State::Bad;
      for (int i = 9; i < 12; ++i)
        if (line[i] < '0' || line[i] > '9') return State::Bad;
      if (line.size() > 12 && line[12] != ' ') return State::Bad;
      status_ = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
      if (status_ < 100) return State::Bad;
      // Every status line starts afresh, so the framing fields of an interim answer do not reach
      // the real one.
      chunked_ = false;
      haveLength_ = false;
      part_ = Part::Header;
      return State::More;
    }
    case Part::Header:
      return line.empty() ? EndOfHeader() : HeaderField(line);
    case Part::ChunkSize: {
      const std::string_view size = Trim(line.substr(0, line.find(';')));
      // Eight hex digits stay below 2^32, so value cannot overflow. "1A;x=y" is cut at the
      // semicolon and gives 1 * 16 + 10 = 26.
      if (size.empty() || size.size() > 8) return State::Bad;
      std::uint64_t value = 0;
      for (const char c : size) {
        const char l = Lower(c);
        if (l >= '0' && l <= '9') value = value * 16 + static_cast<std::uint64_t>(l - '0');
        else if (l >= 'a' && l <= 'f') value = value * 16 + static_cast<std::uint64_t>(l - 'a' + 10);
        else return State::Bad;
      }
      if (value > detail::kMaxHttpBodyBytes) return State::TooLarge;
      length_ = value;
      part_ = value == 0 ? Part::Trailer : Part::ChunkData;
      return State::More;
    }
    case Part::ChunkEnd:
      if (!line.empty()) return State::Bad;
      part_ = Part::ChunkSize;
      return State::More;
    case Part::Trailer:
      // Trailer fields are dropped unread; the empty line ends the answer.
      return line.empty() ? State::Done : State::More;
    default:
      return State::Bad;
  }
}

HttpResponseReader::State HttpResponseReader::HeaderField(std::string_view line) {
  if (line.front() == ' ' || line.front() == '\t') return State::Bad;  // obsolete folding
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return State::Bad;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = Trim(line.substr(colon + 1));
  if (SameIgnoringCase(name, "Content-Length")) {
    std::uint64_t n = 0;
    if (!Decimal(value, n)) return State::Bad;
    if (haveLength_ && n != length_) return State::Bad;
    haveLength_ = true;
    length_ = n;
  } else if (SameIgnoringCase(name, "Transfer-Encoding")) {
    // Only "chunked" is read; any other coding would need a decoder.
    if (!SameIgnoringCase(value, "chunked")) return State::Bad;
    chunked_ = true;
  }
  return State::More;
}

HttpResponseReader::State HttpResponseReader::EndOfHeader() {
  if (status_ < 200) {
    // An interim answer: the real one follows with a header of its own.
    if (++interim_ > detail::kMaxHttpInterim) return State::Bad;
    part_ = Part::StatusLine;
    return State::More;
  }
  // These two have no body even when the header gives a length, so waiting for one would hang.
  if (status_ == 204 || status_ == 304) return State::Done;
  if (chunked_) {
    part_ = Part::ChunkSize;
    return State::More;
  }
  if (haveLength_) {
    if (length_ > detail::kMaxHttpBodyBytes) return State::TooLarge;
    // Must end here: Feed would notice a zero length only when another byte came, and Finish would
    // call the answer Bad.
    if (length_ == 0) return State::Done;
    part_ = Part::Sized;
    return State::More;
  }
  part_ = Part::ToClose;
  return State::More;
}

HttpResponseReader::State HttpResponseReader::Finish() {
  if (state_ != State::More) return state_;
  // A stream that ends inside a sized or chunked body, or within the header, was cut short.
  return state_ = part_ == Part::ToClose ? State::Done : State::Bad;
}

}  // namespace tavrel::transport
