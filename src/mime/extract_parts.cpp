// Extraction of every chunk of a message folder into Text, Html or
// Attachment, in chunk order, each chunk deleted once done. False when there
// is no chunk or a file cannot be opened, created or written (the folder
// then keeps what was finished); an attachment whose name cannot be created
// is stored under a generic one, and the files of a winmail.dat beside it.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/files.h"
#include "charset/cp1251.h"
#include "mime/attachment_name_files.h"
#include "mime/extract_stages.h"
#include "mime/mime_engine.h"
#include "mime/parse_limits.h"
#include "mime/parse_path.h"
#include "mime/split_header.h"
#include "mime/split_line_source.h"
#include "mime/tnef_files.h"

namespace tavrel::mime {
namespace {

enum class PartKind { kText, kHtml, kAttachment };

// Mail programs send attached .txt and .html files as text parts marked
// "attachment": kept as text they would lose their name and take the place
// of the message's own text.
bool MarkedAsAttachment(const HeaderMap& part) {
  const auto it = part.find("CONTENT-DISPOSITION");
  if (it == part.end()) return false;
  const std::string upper = charset::UpperCp1251(it->second);
  const std::size_t start = upper.find_first_not_of(" \t");
  return start != std::string::npos && upper.compare(start, 10, "ATTACHMENT") == 0;
}

PartKind KindOf(const HeaderMap& part) {
  if (MarkedAsAttachment(part)) return PartKind::kAttachment;
  const auto it = part.find("CONTENT-TYPE");
  if (it == part.end()) return PartKind::kText;
  const std::string upper = charset::UpperCp1251(it->second);
  for (const char* word : {"APPLICATION", "IMAGE", "VIDEO", "AUDIO"}) {
    if (upper.find(word) != std::string::npos) return PartKind::kAttachment;
  }
  if (upper.find("HTML") != std::string::npos) return PartKind::kHtml;
  return PartKind::kText;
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
    bool ok = true;
    switch (KindOf(part)) {
      case PartKind::kAttachment:
        ok = Attachment(source, part, number);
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
  // The part folder, created the first time it is needed.
  bool Folder(const char* name, std::string& dir) {
    dir = folder_ + name + platform::kPathSeparator;
    const std::string bare = folder_ + name;
    return platform::MakeFolder(bare) || platform::PathExists(bare);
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

  bool Attachment(detail::LineSource& source, const HeaderMap& part, unsigned number) {
    std::string dir;
    if (!Folder("Attachment", dir)) return false;
    engine_.parseOutcome.attachmentFolder = dir;
    platform::File out;
    std::string name;
    switch (files_.Create(engine_.AttachmentName(part), number, out, name, engine_.parseOutcome.anomalies)) {
      case AttachmentFiles::Result::kDiskFull: return false;
      case AttachmentFiles::Result::kSkipped: return true;
      case AttachmentFiles::Result::kCreated: break;
    }
    detail::FileSink file(out);
    detail::TransferStage transfer(part, file);
    if (!detail::Pump(source, transfer) || !out.Close()) return false;
    engine_.parseOutcome.attachments.push_back(name);
    return !IsTnefPart(part, name) || ExtractTnefFiles(name, number, files_, engine_.parseOutcome);
  }

  MimeEngine& engine_;
  const std::string& folder_;
  AttachmentFiles files_{folder_ + "Attachment" + platform::kPathSeparator};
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
