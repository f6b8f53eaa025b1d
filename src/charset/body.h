// Transfer decoding of a part body, line by line or in any pieces.
// Unknown encodings pass through unchanged; nothing here fails.
#pragma once

#include <string>
#include <string_view>

#include "charset/decoders.h"

namespace tavrel::charset {

// 0 none, 1 base64, 2 quoted-printable, 3 and above X-UUE or uuencode, from the value
// of a part's Content-Transfer-Encoding (empty when the part has none).
int TransferKind(std::string_view contentTransferEncoding);

// The state a body carries from line to line (half a base64 group, an "="
// at a cut, an unfinished uuencoded line).
class TransferDecoder {
 public:
  explicit TransferDecoder(int kind);
  void Feed(std::string_view in, std::string& out);  // appends
  void Finish(std::string& out);                      // appends the tail
  void Reset();
  int Kind() const { return kind; }
 private:
  int kind;
  Base64Decoder base64;
  QuotedPrintableDecoder quoted;
  UuDecoder uu;
};

// One line as the line reader delivers it (CR LF included). Replaces out
// with the bytes to write and returns their count. Call decoder.Finish at
// the end of the body for what a cut left behind.
int DecodeBodyLine(TransferDecoder& decoder, std::string_view line, std::string& out);

}  // namespace tavrel::charset
