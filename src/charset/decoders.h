// Streaming decoders: Feed pieces, Finish at the end, Reset to reuse. Each
// keeps an incomplete tail inside, so the output never depends on where the
// input was cut. Feed and Finish append to out; malformed input never fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "charset/charset.h"
#include "charset/detail/limits.h"

namespace tavrel::charset {

class Base64Decoder {  // skips non-alphabet bytes; "=" ends the data
 public:
  void Feed(std::string_view in, std::string& out);
  void Finish(std::string& out);
  void Reset();
 private:
  std::uint32_t bits = 0;
  int count = 0;       // 6-bit values held in bits
  bool ended = false;  // padding seen: the rest is ignored until Reset
};

class QuotedPrintableDecoder {  // an "=" that starts nothing stays
 public:
  void Feed(std::string_view in, std::string& out);
  void Finish(std::string& out);
  void Reset();
 private:
  char* HeldByte(char c, char* w);
  // "=" and what followed it so far: a hex digit, or padding and a CR.
  char held[detail::kMaxQuotedPrintablePadding + 2] = {};
  int heldSize = 0;
};

class UuDecoder {  // "begin" and "end" lines dropped; lines over the limit too
 public:
  void Feed(std::string_view in, std::string& out);
  void Finish(std::string& out);
  void Reset();
 private:
  void DecodeLine(std::string& out);
  std::string line;
  bool overlong = false;
};

class Utf8Decoder {  // bytes -> UCS-2
 public:
  void Feed(std::string_view in, std::u16string& out);
  void Finish(std::u16string& out);
  // Straight to windows-1251: the bytes FromUcs2 would make of the units.
  void FeedCp1251(std::string_view in, std::string& out);
  void FinishCp1251(std::string& out);
  void Reset();
 private:
  unsigned char tail[4] = {};
  int tailSize = 0;
};

class Utf7Decoder {  // bytes -> UCS-2; Finish is false inside an open run
 public:
  void Feed(std::string_view in, std::u16string& out);
  bool Finish(std::u16string& out);
  void Reset();
 private:
  std::uint32_t bits = 0;
  int bitCount = 0;
  bool inRun = false;
  bool runEmpty = false;  // "+-" is a plus sign
};

// Text of a part in any charset -> windows-1251. Code 7 reads 16-bit units
// low byte first, as a UCS-2 body file holds them.
class TextDecoder {
 public:
  explicit TextDecoder(CharsetCode code);
  void Feed(std::string_view in, std::string& out);
  void Finish(std::string& out);
  void Reset();
 private:
  CharsetCode code;
  Utf8Decoder utf8;
  Utf7Decoder utf7;
  std::u16string units;
  unsigned char oddByte = 0;
  bool hasOddByte = false;
};

}  // namespace tavrel::charset
