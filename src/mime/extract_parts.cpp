// Extraction of every chunk of a message folder into Text, Html or
// Attachment, in chunk order, each chunk deleted once done. The message's
// texts are its body texts (in an alternative, the text/plain branch), its
// HTML the first HTML; every other part, a forwarded message as an .eml,
// is an attachment, which ends before its boundary's CR LF. False when there
// is no chunk or a file cannot be opened, created or written (the folder
// then keeps what was finished); an attachment whose name cannot be created
// is stored under a generic one, and the files of a winmail.dat beside it.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "charset/body.h"
#include "charset/header_words.h"
#include "mime/attachment_name_files.h"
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
  // named or not; only "attachment" makes it a file.
  if (disposition.token == "attachment" || (!place.whole && HasFileName(disposition, type))) {
    result.kind = PartKind::kAttachment;
  } else {
    result.kind = html ? PartKind::kHtml : PartKind::kText;
  }
  return result;
}

// The name of a forwarded message: its decoded Subject with ".eml".
std::string MessageFileName(std::string_view header) {
  std::string block(header);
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

// Chunk numbers from the names "chunk<N>l.msg", in ascending order, so the
// result does not depend on the order of the directory search.
std::vector<unsigned> ChunkNumbers(const std::string& folder) {
  std::vector<unsigned> numbers;
  platform::DirSearch search;
  platform::DirEntry entry;
  if (!search.First(folder + "chunk*.msg", entry)) return numbers;
  do {
    const std::string& name = entry.name;
    if (entry.isDirectory || name.size() < 11 || name.compare(name.size() - 5, 5, "l.msg") != 0) continue;
    unsigned number = 0;
    bool digits = true;
    for (std::size_t i = 5; i + 5 < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9' || number > 100000000u) digits = false;
      number = number * 10 + static_cast<unsigned>(name[i] - '0');
    }
    if (digits) numbers.push_back(number);
  } while (numbers.size() < limits::kMaxChunks && search.Next(entry));
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

class Extractor {
 public:
  Extractor(MimeEngine& engine, const std::string& folder) : engine_(engine), folder_(folder) {}

  bool Chunk(unsigned number) {
    const std::string path = folder_ + "chunk" + std::to_string(number) + "l.msg";
    platform::File chunk;
    if (!chunk.Open(path, platform::File::Mode::Read)) return false;
    detail::LineSource source(chunk);
    std::string header;
    detail::LinePiece piece;
    while (source.Next(piece) && !detail::IsEmptyLine(piece)) {
      if (header.size() + piece.text.size() <= limits::kMaxPartHeader) header.append(piece.text);
    }
    detail::UnfoldHeader(header, true);
    HeaderMap part;
    ParseHeaderBlock(header, part, true);
    const std::vector<PartPlace>& places = engine_.parseOutcome.places;
    const PartPlace place = number - 1 < places.size() ? places[number - 1] : PartPlace{};
    const PartType type = TypeOf(part, place);
    bool ok = true;
    switch (Decide(type, place)) {
      case PartKind::kAttachment:
        ok = Attachment(source, part, place, number, type.genericExtension);
        break;
      case PartKind::kMessage:
        ok = Message(source, part, place, number);
        break;
      case PartKind::kHtml:
        ok = Text(source, part, "Html", "html", engine_.parseOutcome.htmlFiles);
        break;
      case PartKind::kText:
        ok = Text(source, part, "Text", "text", engine_.parseOutcome.textFiles);
        break;
    }
    chunk.Close();
    if (ok) platform::RemoveFile(path);
    return ok;
  }

 private:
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

  bool Text(detail::LineSource& source, const HeaderMap& part, const char* folderName,
            const char* prefix, std::vector<std::string>& results) {
    std::string dir;
    std::string path;
    if (!Folder(folderName, dir) || !platform::MakeTempFile(dir, prefix, path)) return false;
    platform::File out;
    if (!out.Open(path, platform::File::Mode::Write)) return false;
    detail::FileSink file(out);
    detail::HtmlHeadStage head(file, engine_.parseOutcome.anomalies);
    const bool html = std::string_view(folderName) == "Html";
    detail::TextStage text(detail::TextCharsetOf(part), html ? static_cast<detail::ByteSink&>(head) : file);
    detail::TransferStage transfer(part, text);
    if (!detail::Pump(source, transfer)) return false;
    out.Close();
    results.push_back(path);
    return true;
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

  bool Attachment(detail::LineSource& source, const HeaderMap& part, const PartPlace& place,
                  unsigned number, const char* genericExtension) {
    std::string name = engine_.AttachmentName(part);
    // A text or HTML without a name keeps its kind in the generic name.
    if (name.empty() && std::string_view(genericExtension) != ".bin") {
      name = "attachment" + std::to_string(number) + genericExtension;
      engine_.parseOutcome.anomalies |= kAnomalyAttachmentRenamed;
    }
    platform::File out;
    std::string created;
    if (!OpenAttachment(name, number, out, created)) return false;
    if (!out.IsOpen()) return true;
    detail::FileSink file(out);
    detail::TransferStage transfer(part, file);
    if (!PumpBody(source, part, place, transfer) || !out.Close()) return false;
    engine_.parseOutcome.attachments.push_back(created);
    return !IsTnefPart(part, created) || ExtractTnefFiles(created, number, files_, engine_.parseOutcome);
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

  bool Message(detail::LineSource& source, const HeaderMap& part, const PartPlace& place, unsigned number) {
    MessageOpener opener(*this, number);
    detail::DeferredOpenStage deferred(opener);
    detail::TransferStage transfer(part, deferred);
    if (!PumpBody(source, part, place, transfer) || opener.failed_) return false;
    if (!opener.out_.IsOpen()) return true;
    if (!opener.out_.Close()) return false;
    engine_.parseOutcome.attachments.push_back(opener.created_);
    return true;
  }

  // A file's bytes end where its boundary's CR LF begins, except in base64
  // (which has no line ends of its own) and uuencode.
  bool PumpBody(detail::LineSource& source, const HeaderMap& part, const PartPlace& place,
                detail::ByteSink& sink) {
    const int kind = charset::TransferKind(Field(part, "CONTENT-TRANSFER-ENCODING"));
    if (!place.endsAtBoundary || (kind != 0 && kind != 2)) return detail::Pump(source, sink);
    detail::FinalCrLfStage trim(sink, kind == 2);
    return detail::Pump(source, trim);
  }

  MimeEngine& engine_;
  const std::string& folder_;
  AttachmentFiles files_{folder_ + "Attachment" + platform::kPathSeparator};
  std::set<std::string> made_;
  bool htmlTaken_ = false;
  std::map<std::uint32_t, std::uint32_t> textBranch_;  // alternative id -> branch of its text
};

}  // namespace

bool MimeEngine::ExtractParts(const std::string& folderPath) {
  std::string folder = folderPath;
  detail::EnsureSeparator(folder);
  const std::vector<unsigned> numbers = ChunkNumbers(folder);
  if (numbers.empty()) return false;
  Extractor extractor(*this, folder);
  for (unsigned number : numbers) {
    if (!extractor.Chunk(number)) {
      parseOutcome.fileFailure = true;
      return false;
    }
  }
  return true;
}

}  // namespace tavrel::mime
