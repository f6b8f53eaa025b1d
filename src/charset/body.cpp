// Transfer decoding of part bodies: the kind named by a
// Content-Transfer-Encoding value, and one decoder that carries its state
// from line to line. An unknown encoding passes bytes through unchanged.
#include "charset/body.h"

#include "charset/cp1251.h"

namespace tavrel::charset {

int TransferKind(std::string_view contentTransferEncoding) {
  const std::string upper = UpperCp1251(contentTransferEncoding);
  int kind = 0;
  if (upper.find("BASE64") != std::string::npos) kind += 1;
  if (upper.find("QUOTED-PRINTABLE") != std::string::npos) kind += 2;
  // "x-uuencode" holds "X-UUE"; the bare "uuencode" some mailers write is the same.
  if (upper.find("X-UUE") != std::string::npos || upper.find("UUENCODE") != std::string::npos) {
    kind += 3;
  }
  return kind;
}

TransferDecoder::TransferDecoder(int kind) : kind(kind) {}

void TransferDecoder::Feed(std::string_view in, std::string& out) {
  switch (kind) {
    case 1: base64.Feed(in, out); break;
    case 2: quoted.Feed(in, out); break;
    default:
      if (kind >= 3) uu.Feed(in, out);
      else out.append(in);
  }
}

void TransferDecoder::Finish(std::string& out) {
  switch (kind) {
    case 1: base64.Finish(out); break;
    case 2: quoted.Finish(out); break;
    default:
      if (kind >= 3) uu.Finish(out);
  }
}

void TransferDecoder::Reset() {
  base64.Reset();
  quoted.Reset();
  uu.Reset();
}

int DecodeBodyLine(TransferDecoder& decoder, std::string_view line, std::string& out) {
  out.clear();
  decoder.Feed(line, out);
  return static_cast<int>(out.size());
}

}  // namespace tavrel::charset
