// Outgoing header texts (RFC 2047, RFC 5322): printable ASCII as itself,
// anything else as B encoded words of at most 75 characters, each split only
// between characters and complete in itself (a UTF-7 run closed, a UCS-2
// unit whole), on folded lines of at most 78 characters. Never fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "charset/charset.h"
#include "charset/detail/limits.h"

namespace tavrel::charset {

// The longest encoded word written (RFC 2047).
inline constexpr std::size_t kMaxEncodedWord = detail::kMaxEncodedWordChars;
// RFC 5322's lines: 78 characters where a line can be folded, and the 998
// bytes past which servers refuse a line.
inline constexpr std::size_t kMaxHeaderLine = detail::kMaxHeaderLineChars;
inline constexpr std::size_t kMaxWireLine = detail::kMaxWireLineBytes;

// True when a windows-1251 text can stand in a header as itself: printable
// ASCII only, and nothing a reader would take for an encoded word.
bool IsPlainHeaderText(std::string_view text);

// The whole text as one encoded word, however long, plain or not.
std::string EncodedWord(std::string_view text, CharsetCode code);

// The encoded word of the longest run of whole characters from the start of
// text whose word takes at most maxChars characters (at least one character
// is always taken). Returns how many bytes of text went into word.
// atSpaces: when the word cannot hold the rest, end it just after the last
// space it holds, if any (see AddEncoded).
std::size_t NextEncodedWord(std::string_view text, CharsetCode code, std::size_t maxChars,
                            std::string& word, bool atSpaces = false);

// One header field built token by token and folded where a token would pass
// the line length: a line break goes in before the white space in front of
// a token, so unfolding gives the value back unchanged.
class HeaderFolder {
 public:
  // name without the colon; the field starts "name:".
  explicit HeaderFolder(std::string_view name);

  // A token that is never split. blanks: the white space before it (a line
  // can be broken only where there is some).
  void Add(std::string_view blanks, std::string_view token);
  // Plain text, broken only at its own spaces; the first word gets one
  // space more in front, the one after the colon or the previous token.
  void AddPlain(std::string_view text);
  // The text as encoded words, the first one sized to what is left of the
  // current line. atSpaces: words end after a space of the text where they
  // can, for display names, since some readers keep the blank between two
  // encoded words of a phrase that RFC 2047 drops.
  void AddEncoded(std::string_view text, CharsetCode code, bool atSpaces = false);
  // Plain when IsPlainHeaderText and no word is too long for a line,
  // encoded words otherwise.
  void AddText(std::string_view text, CharsetCode code);

  // Whether a token of this size, after one blank, stays within the line
  // length: on this line, or on the next one that Add would break to.
  bool Fits(std::size_t tokenSize) const;

  // The whole field, without its final CR LF.
  const std::string& Field() const { return field_; }

 private:
  std::string field_;
  std::size_t lineLength_ = 0;
  bool lineHasToken_ = false;
};

}  // namespace tavrel::charset
