// Encoded words and folding for outgoing header fields. A word is filled
// greedily one character at a time; UTF-7 is encoded afresh for each try, so
// every word holds a closed run (header texts are short).
#include "charset/header_encode.h"

#include <algorithm>

#include "charset/codecs.h"
#include "charset/detail/limits.h"
#include "charset/header_words.h"
#include "charset/outgoing.h"

namespace tavrel::charset {
namespace {

using detail::kMaxEncodedWordChars;
using detail::kMaxHeaderLineChars;

// windows-1251 itself goes out as its own bytes, undefined ones included.
std::string WordBytes(std::string_view text, CharsetCode code) {
  return code == kWindows1251 ? std::string(text) : ConvertOutgoingText(text, code);
}

std::size_t WordOverhead(CharsetCode code) { return CharsetName(code).size() + 7; }  // =? ?b? ?=

// Below this room a word holds too little: the line is broken first.
std::size_t MinimumWord(CharsetCode code) { return WordOverhead(code) + 8; }

std::string MakeWord(std::string_view bytes, CharsetCode code) {
  std::string word = "=?";
  word += CharsetName(code);
  word += "?b?";
  word += EncodeBase64(bytes);
  word += "?=";
  return word;
}

bool LongestWordOver(std::string_view text, std::size_t limit) {
  std::size_t run = 0;
  for (char c : text) {
    run = c == ' ' ? 0 : run + 1;
    if (run > limit) return true;
  }
  return false;
}

}  // namespace

bool IsPlainHeaderText(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return text.find("=?") == std::string_view::npos;
}

std::string EncodedWord(std::string_view text, CharsetCode code) {
  return MakeWord(WordBytes(text, code), code);
}

std::size_t NextEncodedWord(std::string_view text, CharsetCode code, std::size_t maxChars,
                            std::string& word, bool atSpaces) {
  const std::size_t overhead = WordOverhead(code);
  const std::size_t base64Room = maxChars > overhead ? maxChars - overhead : 0;
  std::size_t maxBytes = base64Room / 4 * 3;
  if (code == kUcs2) maxBytes -= maxBytes % 2;
  std::size_t taken = 0;
  std::string bytes;
  // Each round adds one character, or stops when it would not fit.
  while (taken < text.size()) {
    std::string more;
    if (code == kUtf7) {
      more = WordBytes(text.substr(0, taken + 1), code);
    } else {
      more = bytes + WordBytes(text.substr(taken, 1), code);
    }
    if (more.size() > maxBytes && taken > 0) break;
    bytes = std::move(more);
    ++taken;
  }
  if (atSpaces && taken < text.size()) {
    const std::size_t space = text.substr(0, taken).find_last_of(' ');
    if (space != std::string_view::npos && space + 1 < taken) {
      taken = space + 1;
      bytes = WordBytes(text.substr(0, taken), code);
    }
  }
  word = MakeWord(bytes, code);
  return taken;
}

HeaderFolder::HeaderFolder(std::string_view name) : field_(name) {
  field_ += ':';
  lineLength_ = field_.size();
}

void HeaderFolder::Add(std::string_view blanks, std::string_view token) {
  if (lineHasToken_ && !blanks.empty() &&
      lineLength_ + blanks.size() + token.size() > kMaxHeaderLineChars) {
    // Every blank goes to the new line, so no line ends in one.
    field_ += "\r\n";
    field_.append(blanks);
    lineLength_ = blanks.size();
  } else {
    field_.append(blanks);
    lineLength_ += blanks.size();
  }
  field_.append(token);
  lineLength_ += token.size();
  lineHasToken_ = true;
}

bool HeaderFolder::Fits(std::size_t tokenSize) const {
  if (lineLength_ + 1 + tokenSize <= kMaxHeaderLineChars) return true;
  return lineHasToken_ && 1 + tokenSize <= kMaxHeaderLineChars;
}

void HeaderFolder::AddPlain(std::string_view text) {
  std::string blanks = " ";
  std::size_t i = 0;
  // Each round takes the blanks before one word and the word.
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') blanks += text[i++];
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    Add(blanks, text.substr(start, i - start));
    blanks.clear();
  }
}

void HeaderFolder::AddEncoded(std::string_view text, CharsetCode code, bool atSpaces) {
  std::size_t pos = 0;
  // Each round writes one word of at least one character.
  while (pos < text.size()) {
    std::size_t room = lineLength_ + 1 < kMaxHeaderLineChars
                           ? kMaxHeaderLineChars - lineLength_ - 1 : 0;
    if (room < MinimumWord(code) && lineHasToken_) room = kMaxHeaderLineChars - 1;  // Add breaks
    room = std::min(room, kMaxEncodedWordChars);
    std::string word;
    const std::string_view rest = text.substr(pos);
    std::size_t used = NextEncodedWord(rest, code, room, word, atSpaces);
    // A word that would end inside a word of the text starts a new line.
    if (atSpaces && lineHasToken_ && used < rest.size() && room < kMaxEncodedWordChars &&
        rest.substr(0, used).find(' ') == std::string_view::npos) {
      used = NextEncodedWord(rest, code, kMaxEncodedWordChars, word, atSpaces);
    }
    pos += used;
    Add(" ", word);
  }
}

void HeaderFolder::AddText(std::string_view text, CharsetCode code) {
  if (IsPlainHeaderText(text) && !LongestWordOver(text, detail::kMaxPlainHeaderWord)) {
    AddPlain(text);
  } else {
    AddEncoded(text, code);
  }
}

std::string EncodeHeaderWord(std::string_view text, CharsetCode code) {
  if (IsPlainHeaderText(text)) return std::string(text);
  return EncodedWord(text, code);
}

}  // namespace tavrel::charset
