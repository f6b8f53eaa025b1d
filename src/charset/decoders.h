// Streaming decoders: Feed pieces, Finish at the end, Reset to reuse. Each
// keeps an incomplete tail inside, so the output never depends on where the
// input was cut. Feed and Finish append to out; malformed input never fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "charset/charset.h"
#include "charset/detail/limits.h"
#include "charset/foreign.h"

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

// Whether a text whose label UTF-8 senders misuse (none, us-ascii,
// iso-8859-1) is UTF-8: every sequence valid, at least one of more than one
// byte, and each character one that Russian or English mail holds (Latin-1
// letters and signs, Russian and Ukrainian Cyrillic, typographic punctuation,
// common symbols and emoji), or East Asian letters of a file name (at least
// two of them when alone). Short Cyrillic texts in windows-1251, KOI8-R or
// CP866 that happen to be valid UTF-8 ("ЕЁ" in windows-1251 is U+0168)
// mostly decode to characters outside that set and stay with their label.
class Utf8Guess {
 public:
  void Feed(std::string_view in);
  bool Refuted() const { return refuted; }
  bool IsUtf8() const { return !refuted && need == 0 && (common > 0 || eastAsian > 1); }  // at the end
  void Reset();
 private:
  char32_t code = 0;  // of the sequence being read
  int need = 0;       // its continuation bytes still to come
  unsigned char low = 0x80, high = 0xBF;  // range of the next one
  bool refuted = false;
  std::size_t common = 0;     // multi-byte characters of the first kind
  std::size_t eastAsian = 0;
};
bool LooksLikeUtf8(std::string_view text);

// Text of a part in any charset -> windows-1251. Code 7 reads 16-bit units
// low byte first, as a UCS-2 body file holds them. With a foreign decoder
// (not owned) the text is read by it, with "?" for what windows-1251 lacks.
// With guessUtf8 the text is first taken for UTF-8 (Utf8Guess): bytes from
// the first one above 0x7F on are held until the guess is settled, at the
// end or after kMaxUtf8Guess bytes; ASCII before them reads the same in
// every reading and passes at once.
class TextDecoder {
 public:
  explicit TextDecoder(CharsetCode code) : TextDecoder(code, nullptr, false) {}
  TextDecoder(CharsetCode code, ForeignDecoder* foreign, bool guessUtf8);
  void Feed(std::string_view in, std::string& out);
  void Finish(std::string& out);
  void Reset();
 private:
  enum class Reading { kLabel, kUtf8, kGuessing };
  void FeedLabel(std::string_view in, std::string& out);
  void FinishLabel(std::string& out);
  CharsetCode code;
  ForeignDecoder* foreign;
  bool guessUtf8;
  Reading reading;
  Utf8Guess guess;
  std::string pending;  // held while guessing
  Utf8Decoder utf8;
  Utf7Decoder utf7;
  Ucs2ToCp1251Writer writer;
  std::u16string units;
  unsigned char oddByte = 0;
  bool hasOddByte = false;
};

}  // namespace tavrel::charset
