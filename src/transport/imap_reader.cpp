/*
 * Cuts server bytes into lines and literals with a small state machine. line_ gathers text until
 * an LF, and the end of that line decides whether literalLeft_ bytes of literal come next or
 * another line. The caller calls Next again with the input past consumed, and brings new bytes on
 * kNeedMore. An error sticks until Reset.
 */
#include "transport/imap_reader.h"

#include <algorithm>

#include "transport/limits.h"

namespace tavrel::transport {

// For "BODY[] {12+}" end moves back from the brace to the plus, and the digits between give 12.
// "{}" and "{1x}" are refused, and size is then left alone.
bool LiteralAtEnd(std::string_view line, std::uint64_t& size) {
  if (line.size() < 3 || line.back() != '}') return false;
  std::size_t end = line.size() - 1;
  if (line[end - 1] == '+') --end;
  const std::size_t open = line.rfind('{', end);
  if (open == std::string_view::npos || open + 1 >= end || end - open - 1 > 19) return false;
  std::uint64_t value = 0;
  for (std::size_t i = open + 1; i < end; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(line[i] - '0');
  }
  // Nineteen digits fit; more than this is no message of any server.
  if (value > (std::uint64_t{1} << 62)) return false;
  size = value;
  return true;
}

ImapReader::Piece ImapReader::Next(std::string_view input, std::size_t& consumed) {
  consumed = 0;
  Piece piece;
  if (failed_) {
    piece.kind = Kind::kError;
    return piece;
  }
  // Cleared only now because the last piece's bytes were a view into line_.
  if (lineDone_) {
    line_.clear();
    lineDone_ = false;
  }
  if (inLiteral_) {
    // A literal of size zero yields no kLiteral piece; the same call goes on with the text after
    // it.
    if (literalLeft_ == 0) {
      inLiteral_ = false;
    } else {
      const std::size_t n = static_cast<std::size_t>(
          std::min<std::uint64_t>(literalLeft_, input.size()));
      consumed = n;
      literalLeft_ -= n;
      if (n == 0) return piece;
      if (literalLeft_ == 0) inLiteral_ = false;
      piece.kind = Kind::kLiteral;
      piece.bytes = input.substr(0, n);
      return piece;
    }
  }
  // The CR LF may be split between two inputs: line_ keeps the CR.
  const std::size_t lf = input.find('\n');
  const std::size_t take = lf == std::string_view::npos ? input.size() : lf + 1;
  // The two extra bytes are for CR LF. The check precedes the append, so line_ stays within the
  // bound.
  if (line_.size() + take > detail::kMaxImapLineBytes + 2) {
    failed_ = true;
    piece.kind = Kind::kError;
    return piece;
  }
  line_.append(input.data(), take);
  consumed = take;
  if (lf == std::string_view::npos) return piece;
  line_.pop_back();
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  lineDone_ = true;
  piece.kind = Kind::kText;
  piece.bytes = line_;
  std::uint64_t size = 0;
  if (LiteralAtEnd(line_, size)) {
    piece.literalFollows = true;
    piece.literalSize = size;
    literalLeft_ = size;
    inLiteral_ = true;
  }
  return piece;
}

void ImapReader::Reset() {
  line_.clear();
  lineDone_ = false;
  failed_ = false;
  literalLeft_ = 0;
  inLiteral_ = false;
}

}  // namespace tavrel::transport
