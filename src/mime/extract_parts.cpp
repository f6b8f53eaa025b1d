// Extraction of the leaf parts of a message into Text, Html or Attachment,
// in message order, each while it is split. The message's texts are its
// body texts (in an alternative, the text/plain branch), its HTML the first
// HTML; every other part, a forwarded message as an .eml, is an attachment,
// which ends before its boundary's CR LF. A part fails when a file cannot be
// opened, created or written (the folder then keeps what was finished); an
// attachment whose name cannot be created is stored under a generic one,
// and the files of a winmail.dat beside it once it is finished.
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "charset/body.h"
#include "charset/header_words.h"
#include "mime/attachment_name_files.h"
#include "mime/extract_parts.h"
#include "mime/extract_stages.h"
#include "mime/header_params.h"
#include "mime/mime_engine.h"
#include "mime/parse_limits.h"
#include "mime/parse_path.h"
#include "mime/split_header.h"
#include "mime/split_line_source.h"
#include "mime/split_parts.h"
#include "mime/tnef_files.h"

namespace tavrel::mime {
namespace {

enum class PartKind { kText, kHtml, kAttachment, kMessage };

std::string_view Field(const HeaderMap& part, const char* name) {
  const auto it = part.find(name);
  return it == part.end() ? std::string_view() : std::string_view(it->second);
}

bool HasFileName(const HeaderValue& disposition, const HeaderValue& type) {
  std::string bytes;
  std::string charsetName;
  return ParamBytes(disposition, "filename", bytes, charsetName) ||
         ParamBytes(disposition, "name", bytes, charsetName) ||
         ParamBytes(type, "name", bytes, charsetName) || ParamBytes(type, "filename", bytes, charsetName);
}

// What a part is by its own header alone, before the message around it has
// its say: media types of files are attachments, a forwarded message is a
// message, a text that names a file or is marked "attachment" is a file.
struct PartType {
  PartKind kind = PartKind::kText;
  bool plain = false;  // text/plain, the one text kind an alternative offers as the text
  bool named = false;  // the message's only part names a file: a copy of its bytes is one too
  const char* genericExtension = ".bin";
};

PartType TypeOf(const HeaderMap& part, const PartPlace& place) {
  const HeaderValue type = ParseHeaderValue(Field(part, "CONTENT-TYPE"));
  const HeaderValue disposition = ParseHeaderValue(Field(part, "CONTENT-DISPOSITION"));
  // RFC 2046: in a digest a part without a type is a message.
  std::string media = type.token;
  if (media.empty() || media.find('/') == std::string::npos) {
    media = place.inDigest ? "message/rfc822" : "text/plain";
  }
  const std::string top = media.substr(0, media.find('/'));
  PartType result;
  if (media == "message/rfc822" || media == "message/global") {
    result.kind = PartKind::kMessage;
    return result;
  }
  for (const char* word : {"application", "image", "video", "audio", "model", "font"}) {
    if (top == word) {
      result.kind = PartKind::kAttachment;
      return result;
    }
  }
  const bool html = media == "text/html";
  result.genericExtension = html ? ".html" : media == "text/calendar" ? ".ics" : ".txt";
  result.plain = media == "text/plain";
  // The body of a message that is not multipart is what a reader shows,
  // named or not; only "attachment" makes it a file alone. Named, it is a
  // file as well, so a body that is no text (a GIF labelled text) is not lost.
  const bool named = HasFileName(disposition, type);
  if (disposition.token == "attachment" || (!place.whole && named)) {
    result.kind = PartKind::kAttachment;
  } else {
    result.kind = html ? PartKind::kHtml : PartKind::kText;
    result.named = named;
  }
  return result;
}

// The name of a forwarded message: its decoded Subject with ".eml". Its
// header may lead with an mbox "From " line or blanks, and its lines may end
// in bare LF.
std::string MessageFileName(std::string_view header) {
  std::string block;
  bool leading = true;
  for (std::size_t pos = 0; pos < header.size();) {
    const std::size_t end = header.find('\n', pos);
    const std::size_t next = end == std::string_view::npos ? header.size() : end + 1;
    std::string_view line = header.substr(pos, next - pos);
    const bool first = pos == 0;
    pos = next;
    if (leading && detail::IsLeadingJunkLine(line, first)) continue;
    leading = false;
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    block.append(line);
    block.append("\r\n");
  }
  detail::UnfoldHeader(block, true);
  HeaderMap fields;
  ParseHeaderBlock(block, fields, true);
  std::string subject;
  charset::DecodeHeaderWords(Field(fields, "SUBJECT"), subject);
  for (char& c : subject) {
    if (c == '/' || c == '\\' || c == ':') c = '_';
  }
  const std::size_t first = subject.find_first_not_of(" \t");
  if (first == std::string::npos) return "message.eml";
  return subject.substr(first) + ".eml";
}

class Extractor : public detail::PartSink {
 public:
  Extractor(MimeEngine& engine, const std::string& folder) : engine_(engine), folder_(folder) {}

  bool Begin(unsigned number, const PartPlace& place, std::string_view start) override {
    number_ = number;
    place_ = place;
    header_.clear();
    inHeader_ = true;
    ok_ = true;
    body_.reset();
    return Feed(start);
  }

  bool Write(std::string_view bytes) override { return Feed(bytes); }

  bool End(bool endedByBoundary) override {
    if (ok_) ok_ = cutter_.Finish([this](const detail::LinePiece& piece) { return Take(piece); });
    // A part that ends inside its header has an empty body.
    if (ok_ && inHeader_) StartBody();
    const bool finished = FinishBody(endedByBoundary);
    body_.reset();
    return finished && ok_;
  }

 private:
  class MessageOpener;

  // The stages of the part being extracted, linked to each other, so they
  // stay where they are made.
  struct Body {
    PartKind kind = PartKind::kText;
    platform::File out;
    std::string path;  // Text and Html: the full path; attachments: the file name
    std::optional<detail::FileSink> file;
    // The copy of a named text's bytes in the Attachment folder.
    platform::File copyOut;
    std::string copyName;
    std::optional<detail::FileSink> copy;
    std::optional<detail::TeeStage> tee;
    std::optional<detail::HtmlHeadStage> head;
    std::optional<detail::TextStage> text;
    std::optional<detail::TransferStage> transfer;
    std::optional<detail::FinalCrLfStage> trim;
    std::unique_ptr<MessageOpener> opener;
    std::optional<detail::DeferredOpenStage> deferred;
    detail::ByteSink* first = nullptr;  // where the body goes; none: dropped
    bool tnef = false;
  };

  bool Feed(std::string_view bytes) {
    if (!ok_) return false;
    ok_ = cutter_.Feed(bytes, [this](const detail::LinePiece& piece) { return Take(piece); });
    return ok_;
  }

  // One piece of the part's stream: its header up to the empty line, then its body.
  bool Take(const detail::LinePiece& piece) {
    if (inHeader_) {
      if (detail::IsEmptyLine(piece)) {
        StartBody();
      } else if (header_.size() + piece.text.size() <= limits::kMaxPartHeader) {
        header_.append(piece.text);
      }
      return ok_;
    }
    if (body_->first != nullptr && !body_->first->Write(piece.text)) ok_ = false;
    return ok_;
  }

  void StartBody() {
    inHeader_ = false;
    detail::UnfoldHeader(header_, true);
    HeaderMap part;
    ParseHeaderBlock(header_, part, true);
    const PartType type = TypeOf(part, place_);
    body_ = std::make_unique<Body>();
    body_->kind = Decide(type, place_);
    switch (body_->kind) {
      case PartKind::kAttachment:
        ok_ = StartAttachment(part, type.genericExtension);
        break;
      case PartKind::kMessage:
        ok_ = StartMessage(part);
        break;
      case PartKind::kHtml:
      case PartKind::kText:
        ok_ = StartText(part, type);
        break;
    }
  }

  // The message's view: the first HTML is its HTML, in an alternative only
  // the branch of its first text/plain is text, and whatever else is text
  // or HTML goes to the attachments.
  PartKind Decide(const PartType& type, const PartPlace& place) {
    if (type.kind == PartKind::kHtml) {
      if (htmlTaken_) return PartKind::kAttachment;
      htmlTaken_ = true;
      return PartKind::kHtml;
    }
    if (type.kind != PartKind::kText || place.alternative == 0) return type.kind;
    const auto chosen = textBranch_.find(place.alternative);
    if (chosen == textBranch_.end()) {
      if (!type.plain || textBranch_.size() >= limits::kMaxChunks) return PartKind::kAttachment;
      textBranch_.emplace(place.alternative, place.branch);
      return PartKind::kText;
    }
    return chosen->second == place.branch ? PartKind::kText : PartKind::kAttachment;
  }

  // The part folder, created the first time it is needed; later parts find
  // it in made_ without asking the file system again.
  bool Folder(const char* name, std::string& dir) {
    dir = folder_ + name + platform::kPathSeparator;
    if (made_.count(name)) return true;
    const std::string bare = folder_ + name;
    if (!platform::MakeFolder(bare) && !platform::PathExists(bare)) return false;
    made_.insert(name);
    return true;
  }

  bool StartText(const HeaderMap& part, const PartType& type) {
    Body& body = *body_;
    const bool html = body.kind == PartKind::kHtml;
    std::string dir;
    if (!Folder(html ? "Html" : "Text", dir) || !platform::MakeTempFile(dir, html ? "html" : "text", body.path, body.out)) {
      return false;
    }
    detail::ByteSink* next = &body.file.emplace(body.out);
    if (html) next = &body.head.emplace(*body.file, engine_.parseOutcome.anomalies);
    detail::ByteSink* decoded = &body.text.emplace(detail::TextCharsetOf(part), *next);
    if (type.named) {
      // The transfer-decoded bytes as they are, beside the text.
      if (!OpenAttachment(NameOrGeneric(part, type.genericExtension), number_, body.copyOut, body.copyName)) {
        return false;
      }
      if (body.copyOut.IsOpen()) decoded = &body.tee.emplace(body.copy.emplace(body.copyOut), *body.text);
    }
    body.first = &body.transfer.emplace(part, *decoded);
    return true;
  }

  // A text or HTML without a name keeps its kind in the generic name.
  std::string NameOrGeneric(const HeaderMap& part, const char* genericExtension) {
    std::string name = engine_.AttachmentName(part);
    if (name.empty() && std::string_view(genericExtension) != ".bin") {
      name = "attachment" + std::to_string(number_) + genericExtension;
      engine_.parseOutcome.anomalies |= kAnomalyAttachmentRenamed;
    }
    return name;
  }

  // Creates the attachment file for name (empty: the generic name), open
  // in out, its file name in created. False on a full disk; a file that
  // could not be made under any name leaves out closed.
  bool OpenAttachment(const std::string& name, unsigned number, platform::File& out, std::string& created) {
    std::string dir;
    if (!Folder("Attachment", dir)) return false;
    engine_.parseOutcome.attachmentFolder = dir;
    return files_.Create(name, number, out, created, engine_.parseOutcome.anomalies) !=
           AttachmentFiles::Result::kDiskFull;
  }

  bool StartAttachment(const HeaderMap& part, const char* genericExtension) {
    Body& body = *body_;
    if (!OpenAttachment(NameOrGeneric(part, genericExtension), number_, body.out, body.path)) return false;
    if (!body.out.IsOpen()) return true;
    body.tnef = IsTnefPart(part, body.path);
    body.transfer.emplace(part, body.file.emplace(body.out));
    body.first = Trimmed(part, *body.transfer);
    return true;
  }

  // A forwarded message keeps its bytes, its own parts inside; its file is
  // named once its header has been read.
  class MessageOpener : public detail::DeferredOpenStage::Opener {
   public:
    MessageOpener(Extractor& extractor, unsigned number) : extractor_(extractor), number_(number) {}
    detail::ByteSink* Open(std::string_view header) override {
      if (!extractor_.OpenAttachment(MessageFileName(header), number_, out_, created_)) failed_ = true;
      if (!out_.IsOpen()) return nullptr;
      sink_.emplace(out_);
      return &*sink_;
    }
    bool failed_ = false;
    platform::File out_;
    std::string created_;
    std::optional<detail::FileSink> sink_;
   private:
    Extractor& extractor_;
    unsigned number_;
  };

  bool StartMessage(const HeaderMap& part) {
    Body& body = *body_;
    body.opener = std::make_unique<MessageOpener>(*this, number_);
    body.transfer.emplace(part, body.deferred.emplace(*body.opener));
    body.first = Trimmed(part, *body.transfer);
    return true;
  }

  // A file's bytes end where its boundary's CR LF begins, except in base64
  // (which has no line ends of its own) and uuencode. Whether a boundary
  // ends the part is known only at its end, so inside a multipart the last
  // CR LF is held back until then.
  detail::ByteSink* Trimmed(const HeaderMap& part, detail::ByteSink& sink) {
    const int kind = charset::TransferKind(Field(part, "CONTENT-TRANSFER-ENCODING"));
    if (place_.whole || (kind != 0 && kind != 2)) return &sink;
    return &body_->trim.emplace(sink, kind == 2);
  }

  // Finishes the stages and the file of the part begun; false when the
  // part failed, then or before.
  bool FinishBody(bool endedByBoundary) {
    if (!body_ || body_->first == nullptr) return ok_;
    Body& body = *body_;
    if (body.trim && !endedByBoundary) body.trim->KeepEnd();
    const bool finished = body.first->Finish() && ok_;
    switch (body.kind) {
      case PartKind::kHtml:
      case PartKind::kText:
        if (!finished) return false;
        body.out.Close();
        (body.kind == PartKind::kHtml ? engine_.parseOutcome.htmlFiles : engine_.parseOutcome.textFiles)
            .push_back(body.path);
        if (!body.copyOut.IsOpen()) return true;
        if (!body.copyOut.Close()) return false;
        engine_.parseOutcome.attachments.push_back(body.copyName);
        return true;
      case PartKind::kAttachment:
        if (!finished || !body.out.Close()) return false;
        engine_.parseOutcome.attachments.push_back(body.path);
        return !body.tnef || ExtractTnefFiles(body.path, number_, files_, engine_.parseOutcome);
      case PartKind::kMessage: {
        MessageOpener& opener = *body.opener;
        if (!finished || opener.failed_) return false;
        if (!opener.out_.IsOpen()) return true;
        if (!opener.out_.Close()) return false;
        engine_.parseOutcome.attachments.push_back(opener.created_);
        return true;
      }
    }
    return false;
  }

  MimeEngine& engine_;
  const std::string& folder_;
  AttachmentFiles files_{folder_ + "Attachment" + platform::kPathSeparator};
  std::set<std::string> made_;
  bool htmlTaken_ = false;
  std::map<std::uint32_t, std::uint32_t> textBranch_;  // alternative id -> branch of its text
  // The part being extracted.
  unsigned number_ = 0;
  PartPlace place_;
  detail::PieceCutter cutter_;
  std::string header_;
  bool inHeader_ = false;
  bool ok_ = true;
  std::unique_ptr<Body> body_;
};

}  // namespace

namespace detail {

std::unique_ptr<PartSink> MakePartExtractor(MimeEngine& engine, const std::string& folder) {
  return std::make_unique<Extractor>(engine, folder);
}

}  // namespace detail

}  // namespace tavrel::mime
