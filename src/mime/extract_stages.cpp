// Streaming stages of part extraction.
#include "mime/extract_stages.h"

#include "platform/codepage.h"
#include "charset/charset.h"
#include "charset/cp1251.h"
#include "mime/header_params.h"
#include "mime/html_charset.h"
#include "mime/parse_limits.h"
#include "mime/parse_outcome.h"
#include "mime/split_parts.h"

namespace tavrel::mime::detail {
namespace {

// The view points into the map's own string, so part must outlive it; an absent field and an empty
// one look the same to callers.
std::string_view Field(const HeaderMap& part, const char* name) {
  const auto it = part.find(name);
  return it == part.end() ? std::string_view() : std::string_view(it->second);
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Ignores ASCII case by raising the text to match the upper-case kClose. A tag still cut off at
// the end of text is not matched, so the caller searches again from an earlier offset once more
// has arrived.
std::size_t FindHeadClose(std::string_view text, std::size_t from) {
  static constexpr std::string_view kClose = "</HEAD>";
  for (std::size_t i = from; i + kClose.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < kClose.size() && AsciiUpper(text[i + k]) == kClose[k]) ++k;
    if (k == kClose.size()) return i;
  }
  return std::string::npos;
}

}  // namespace

// Decoding stages pass on empty blocks whenever a chunk yields no output yet, so an empty block
// succeeds without touching the file.
bool FileSink::Write(std::string_view bytes) {
  return bytes.empty() || file_.Write(bytes.data(), bytes.size());
}

// Flushes but does not close; the file stays with whoever opened it.
bool FileSink::Finish() { return file_.Flush(); }

TransferStage::TransferStage(const HeaderMap& part, ByteSink& next)
    : decoder_(charset::TransferKind(Field(part, "CONTENT-TRANSFER-ENCODING"))), next_(next) {}

bool TransferStage::Write(std::string_view bytes) {
  out_.clear();
  decoder_.Feed(bytes, out_);
  return next_.Write(out_);
}

// The decoder's remaining output has to go down before next_ is finished, since later stages
// settle what they hold in their own Finish.
bool TransferStage::Finish() {
  out_.clear();
  decoder_.Finish(out_);
  return next_.Write(out_) && next_.Finish();
}

TextCharset TextCharsetOf(const HeaderMap& part) {
  const std::string_view type = Field(part, "CONTENT-TYPE");
  TextCharset result;
  std::string name;
  std::string unused;
  if (!type.empty()) ParamBytes(ParseHeaderValue(type), "charset", name, unused);
  // A charset parameter naming one beyond the eight goes to the system's
  // converter; a label that may hide UTF-8 is checked for it.
  const charset::CharsetLabel label = charset::ReadCharsetLabel(name);
  // A code page set here wins over the built-in charsets: code stays windows-1251 and the
  // constructor of TextStage opens a system converter for codePage.
  if (label.codePage != 0) {
    result.code = charset::kWindows1251;
    result.codePage = label.codePage;
    result.guessUtf8 = label.mayBeUtf8;
    return result;
  }
  result.code = charset::CharsetFromName(name);
  result.guessUtf8 = label.mayBeUtf8 && result.code == charset::kWindows1251;
  if (type.empty()) return result;
  const std::string upper = charset::UpperCp1251(name);
  // UTF-16 and UCS-2 labels are looked for only when the name came out as windows-1251, so a
  // charset already recognised is not overridden.
  if (result.code == charset::kWindows1251 &&
      (upper.find("UTF-16") != std::string::npos || upper.find("UCS-2") != std::string::npos)) {
    result.code = charset::kUcs2;
  }
  result.littleEndian = result.code == charset::kUcs2 && upper.find("UTF-16LE") != std::string::npos;
  return result;
}

// For UCS-2 the decoder is only a placeholder, as FeedUcs2 does the work. Members are initialised
// in declaration order, so foreign_ must stay declared ahead of decoder_, which takes its raw
// pointer.
TextStage::TextStage(TextCharset charset, ByteSink& next)
    : charset_(charset),
      foreign_(charset.codePage != 0 ? platform::SystemCharsets().Open(charset.codePage) : nullptr),
      decoder_(charset.code == charset::kUcs2 ? charset::kWindows1251 : charset.code, foreign_.get(),
               charset.guessUtf8),
      next_(next) {}

void TextStage::FeedUcs2(std::string_view bytes) {
  std::size_t i = 0;
  // Reads littleEndian at each call, so a byte order mark that flips it takes effect from the next
  // unit. Bytes 04 10 give 0x0410 in big-endian order and 0x1004 in little-endian.
  auto unitAt = [&](unsigned char a, unsigned char b) {
    return charset_.littleEndian ? static_cast<char16_t>(a | (b << 8))
                                 : static_cast<char16_t>((a << 8) | b);
  };
  auto emit = [&](char16_t unit) {
    if (!started_) {
      started_ = true;
      if (unit == 0xFEFF) return;
      if (unit == 0xFFFE) {  // a mark in the other order: read the rest that way
        charset_.littleEndian = !charset_.littleEndian;
        return;
      }
    }
    if (unit == 0) return;
    // windows-1251 has no place for characters beyond the first plane, so a surrogate pair becomes
    // one question mark, written at its high half. The half is remembered in a member because the
    // pair may be split between two writes.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      highSurrogate_ = unit;
      out_ += '?';
      return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (!highSurrogate_) out_ += '?';  // a pair counts once
      highSurrogate_ = 0;
      return;
    }
    highSurrogate_ = 0;
    out_ += static_cast<char>(charset::UnicodeToCp1251(unit, '?'));
  };
  // A chunk may end in the middle of a unit; the byte kept from it is joined with the first of
  // this one, and the pairs then start at index 1.
  if (hasOddByte_ && !bytes.empty()) {
    hasOddByte_ = false;
    emit(unitAt(oddByte_, static_cast<unsigned char>(bytes[0])));
    i = 1;
  }
  for (; i + 1 < bytes.size(); i += 2) {
    emit(unitAt(static_cast<unsigned char>(bytes[i]), static_cast<unsigned char>(bytes[i + 1])));
  }
  if (i < bytes.size()) {
    oddByte_ = static_cast<unsigned char>(bytes[i]);
    hasOddByte_ = true;
  }
}

bool TextStage::Write(std::string_view bytes) {
  out_.clear();
  if (charset_.code == charset::kUcs2) {
    FeedUcs2(bytes);
  } else {
    decoder_.Feed(bytes, out_);
  }
  // Zero characters are dropped from these two charsets here; FeedUcs2 drops its own.
  if (charset_.code == charset::kUtf7 || charset_.code == charset::kUtf8) std::erase(out_, '\0');
  return next_.Write(out_);
}

bool TextStage::Finish() {
  out_.clear();
  if (charset_.code != charset::kUcs2) decoder_.Finish(out_);
  if (charset_.code == charset::kUtf7 || charset_.code == charset::kUtf8) std::erase(out_, '\0');
  return next_.Write(out_) && next_.Finish();
}

// Only the first headSize bytes go through the charset rewrite, the rest follows unchanged. Both
// writes must come before head_ is cleared, because they view its memory.
bool HtmlHeadStage::FlushHead(std::size_t headSize) {
  const std::string rewritten = RewriteHtmlCharset(std::string_view(head_).substr(0, headSize), 0);
  const bool ok = next_.Write(rewritten) && next_.Write(std::string_view(head_).substr(headSize));
  passing_ = true;
  head_.clear();
  head_.shrink_to_fit();
  return ok;
}

bool HtmlHeadStage::Write(std::string_view bytes) {
  if (passing_) return next_.Write(bytes);
  head_.append(bytes);
  if (closeAt_ == std::string::npos) {
    closeAt_ = FindHeadClose(head_, searchFrom_);
    // The closing tag has 7 characters, so at most 6 of them can be waiting at the end. With 100
    // bytes held, the next search starts at 94.
    searchFrom_ = head_.size() >= 6 ? head_.size() - 6 : 0;
  }
  // The cut waits for the end of the line holding the tag: with the tag at 120 and CR LF right
  // after it, lineEnd is 127 and 129 bytes are rewritten.
  if (closeAt_ != std::string::npos) {
    const std::size_t lineEnd = head_.find("\r\n", closeAt_);
    if (lineEnd != std::string::npos) return FlushHead(lineEnd + 2);
  }
  if (head_.size() > limits::kMaxHtmlHead) {
    anomalies_ |= kAnomalyHtmlHeadTooLong;
    // Cut after the last whole line, so no tag is split by the rewrite.
    const std::size_t lastLine = head_.rfind("\r\n");
    return FlushHead(lastLine == std::string::npos ? head_.size() : lastLine + 2);
  }
  return true;
}

bool HtmlHeadStage::Finish() {
  // A document that ended before its head was closed is still held whole, and all of it is
  // rewritten.
  if (!passing_ && !FlushHead(head_.size())) return false;
  return next_.Finish();
}

bool FinalCrLfStage::Write(std::string_view bytes) {
  if (bytes.empty()) return true;
  if (held_) {
    // More follows, so what was held is body after all.
    std::string_view release = heldCr_ ? "\r" : "\r\n";
    // The CR LF was split between chunks: after "abc\r", a chunk "\nxyz" loses its LF here, and
    // "\r\n" is released ahead of "xyz".
    if (heldCr_ && bytes.front() == '\n') {
      bytes.remove_prefix(1);
      heldCr_ = false;
      if (bytes.empty()) return true;  // now a whole CR LF is held
      release = "\r\n";
    }
    held_ = heldCr_ = false;
    if (!next_.Write(release)) return false;
  }
  // Only the last CR LF is held: "a\r\n\r\n" passes "a\r\n" on at once.
  std::size_t keep = bytes.size();
  if (keep >= 2 && bytes[keep - 2] == '\r' && bytes[keep - 1] == '\n') {
    keep -= 2;
    held_ = true;
  } else if (bytes.back() == '\r') {
    keep -= 1;
    held_ = heldCr_ = true;
  }
  const std::string_view body = bytes.substr(0, keep);
  // Tracks the last non-blank character of the current line across chunks, to tell whether the
  // held line end follows a quoted-printable "=".
  if (quoted_) {
    for (char c : body) {
      if (c == '\n') {
        last_ = 0;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        last_ = c;
      }
    }
  }
  if (held_) {
    softBreak_ = last_ == '=';
    last_ = 0;
  }
  return next_.Write(body);
}

bool FinalCrLfStage::Finish() {
  bool ok = true;
  // A lone CR is no boundary line end, so it is given back. A CR LF after a soft break is given
  // back too, so that the decoder sees the whole "=\r\n" and not a bare "=".
  if (held_ && heldCr_) {
    ok = next_.Write("\r");
  } else if (held_ && (keepEnd_ || (quoted_ && softBreak_))) {
    ok = next_.Write("\r\n");
  }
  held_ = heldCr_ = false;
  return next_.Finish() && ok;
}

// headerSize limits only what the opener sees; everything held is then written, header included. A
// null sink from the opener means the body is dropped and still counts as success.
bool DeferredOpenStage::Release(std::size_t headerSize) {
  released_ = true;
  next_ = opener_.Open(std::string_view(head_).substr(0, headerSize));
  const bool ok = next_ == nullptr || next_->Write(head_);
  head_.clear();
  head_.shrink_to_fit();
  return ok;
}

bool DeferredOpenStage::Write(std::string_view bytes) {
  if (released_) return next_ == nullptr || next_->Write(bytes);
  head_.append(bytes);
  // Every round takes one whole line, so the scan ends with the text held.
  // A line may end in a bare LF (a message saved on Unix and sent in base64);
  // an mbox "From " line and blank lines may come first.
  for (;;) {
    const std::size_t end = head_.find('\n', scanned_);
    if (end == std::string::npos) break;
    const std::string_view line = std::string_view(head_).substr(scanned_, end + 1 - scanned_);
    if (leading_ && IsLeadingJunkLine(line, scanned_ == 0)) {
      scanned_ = end + 1;
      continue;
    }
    leading_ = false;
    // The line that ends the header is left out of it: for "Subject: Hi\r\n\r\nBody" the opener
    // gets the first 13 bytes.
    if (line == "\r\n" || line == "\n" || !IsHeaderLine(line)) return Release(scanned_);
    scanned_ = end + 1;
  }
  if (head_.size() > limits::kMaxPartHeader) return Release(scanned_);
  return true;
}

bool DeferredOpenStage::Finish() {
  bool ok = true;
  // The text ended before its header did, so all of it is offered as header; even an empty message
  // reaches the opener this way.
  if (!released_) ok = Release(head_.size());
  return (next_ == nullptr || next_->Finish()) && ok;
}

bool Pump(LineSource& source, ByteSink& sink) {
  LinePiece piece;
  bool ok = true;
  while (ok && source.Next(piece)) ok = sink.Write(piece.text);
  // Finish runs even after a failed write. Next also ends the loop when reading fails, so that is
  // asked for separately.
  return sink.Finish() && ok && !source.ReadFailed();
}

}  // namespace tavrel::mime::detail
