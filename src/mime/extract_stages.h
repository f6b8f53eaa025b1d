// The streaming stages a part body flows through on its way to its final
// file: transfer decoding, charset conversion into windows-1251, and the
// HTML head rewrite. Each stage passes its output on to the next; only
// Write failures of the final file fail. Memory per stage is bounded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "charset/body.h"
#include "charset/decoders.h"
#include "mime/header_block.h"
#include "mime/split_line_source.h"

namespace tavrel::mime::detail {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(std::string_view bytes) = 0;
  virtual bool Finish() = 0;
};

class FileSink : public ByteSink {
 public:
  explicit FileSink(platform::File& file) : file_(file) {}
  bool Write(std::string_view bytes) override;
  bool Finish() override;
 private:
  platform::File& file_;
};

// The same bytes to two sinks.
class TeeStage : public ByteSink {
 public:
  TeeStage(ByteSink& first, ByteSink& second) : first_(first), second_(second) {}
  bool Write(std::string_view bytes) override { return first_.Write(bytes) && second_.Write(bytes); }
  bool Finish() override {
    const bool first = first_.Finish();
    return second_.Finish() && first;
  }
 private:
  ByteSink& first_;
  ByteSink& second_;
};

class TransferStage : public ByteSink {
 public:
  TransferStage(const HeaderMap& part, ByteSink& next);
  bool Write(std::string_view bytes) override;
  bool Finish() override;
 private:
  charset::TransferDecoder decoder_;
  ByteSink& next_;
  std::string out_;
};

// How the bytes of a text part are read: the single-byte and UTF codes go
// through the charset library; UCS-2 is read here, its byte order taken from
// a byte-order mark, else big-endian unless labelled UTF-16LE.
// A charset without a table of our own goes to the system's converter
// (codePage); a label that UTF-8 senders misuse is first tried as UTF-8.
struct TextCharset {
  charset::CharsetCode code = charset::kWindows1251;
  bool littleEndian = false;
  unsigned codePage = 0;
  bool guessUtf8 = false;
};
TextCharset TextCharsetOf(const HeaderMap& part);

class TextStage : public ByteSink {
 public:
  TextStage(TextCharset charset, ByteSink& next);
  bool Write(std::string_view bytes) override;
  bool Finish() override;
 private:
  void FeedUcs2(std::string_view bytes);
  TextCharset charset_;
  std::unique_ptr<charset::ForeignDecoder> foreign_;  // before decoder_, which uses it
  charset::TextDecoder decoder_;
  ByteSink& next_;
  std::string out_;
  // UCS-2 state: a byte held over a cut, and whether the first unit was seen.
  unsigned char oddByte_ = 0;
  bool hasOddByte_ = false;
  bool started_ = false;
  char16_t highSurrogate_ = 0;
};

// Gathers the head (up to the line holding "</HEAD>"), rewrites its charset
// declaration to windows-1251, and passes the rest through unchanged.
class HtmlHeadStage : public ByteSink {
 public:
  HtmlHeadStage(ByteSink& next, std::uint32_t& anomalies) : next_(next), anomalies_(anomalies) {}
  bool Write(std::string_view bytes) override;
  bool Finish() override;
 private:
  bool FlushHead(std::size_t headSize);
  ByteSink& next_;
  std::uint32_t& anomalies_;
  std::string head_;
  std::size_t searchFrom_ = 0;
  std::size_t closeAt_ = std::string::npos;  // position of "</HEAD>"
  bool passing_ = false;
};

// Drops the CR LF that ends the body, which belongs to the boundary line
// after it. A quoted-printable body whose last line is a soft break keeps
// it, so the break still joins nothing and no "=" is left over.
class FinalCrLfStage : public ByteSink {
 public:
  FinalCrLfStage(ByteSink& next, bool quotedPrintable) : next_(next), quoted_(quotedPrintable) {}
  bool Write(std::string_view bytes) override;
  bool Finish() override;
  // The body turned out not to end at a boundary: Finish passes on what it holds.
  void KeepEnd() { keepEnd_ = true; }
 private:
  ByteSink& next_;
  bool quoted_;
  bool keepEnd_ = false;
  bool held_ = false;       // a CR LF is held back
  bool heldCr_ = false;     // only its CR: the LF has not come yet
  bool softBreak_ = false;  // the line before the held CR LF ends in "="
  char last_ = 0;           // last byte other than space or TAB on the current line
};

// Gathers the beginning of a message until its header block ends (an empty
// line, a line that is no header line, or the cap), then asks open for the
// file, handing it the header block as it stood (lines may end in bare LF, an
// mbox "From " line or blank lines may lead it); the rest passes straight through.
class DeferredOpenStage : public ByteSink {
 public:
  class Opener {
   public:
    virtual ~Opener() = default;
    // The sink to write to, or nullptr to drop the bytes.
    virtual ByteSink* Open(std::string_view header) = 0;
  };
  explicit DeferredOpenStage(Opener& opener) : opener_(opener) {}
  bool Write(std::string_view bytes) override;
  bool Finish() override;
 private:
  bool Release(std::size_t headerSize);
  Opener& opener_;
  std::string head_;
  std::size_t scanned_ = 0;  // head_ up to here holds whole header lines
  bool leading_ = true;      // no field seen yet
  ByteSink* next_ = nullptr;
  bool released_ = false;
};

// Feeds every remaining piece of source to sink, then finishes it.
bool Pump(LineSource& source, ByteSink& sink);

}  // namespace tavrel::mime::detail
