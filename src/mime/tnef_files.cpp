// Copies the files a TNEF stream lists out of the stream's own file.
#include "mime/tnef_files.h"

#include <algorithm>
#include <memory>

#include "platform/files.h"
#include "charset/cp1251.h"
#include "mime/parse_limits.h"
#include "mime/tnef.h"

namespace tavrel::mime {
namespace {

bool Contains(const std::string& text, const char* word) {
  return charset::UpperCp1251(text).find(word) != std::string::npos;
}

// Bytes [offset, offset + size) of from into to. False when to cannot be
// written; a short source leaves the file short.
bool CopyRange(platform::File& from, std::uint64_t offset, std::uint64_t size, platform::File& to) {
  if (!from.Seek(static_cast<std::int64_t>(offset))) return to.Close();
  std::unique_ptr<char[]> block(new char[limits::kReadBlock]);
  while (size > 0) {
    const long long got = from.Read(block.get(), static_cast<std::size_t>(std::min<std::uint64_t>(size, limits::kReadBlock)));
    if (got <= 0) break;
    if (!to.Write(block.get(), static_cast<std::size_t>(got))) return false;
    size -= static_cast<std::uint64_t>(got);
  }
  return to.Close();
}

}  // namespace

bool IsTnefPart(const HeaderMap& part, const std::string& fileName) {
  const auto type = part.find("CONTENT-TYPE");
  return (type != part.end() && Contains(type->second, "MS-TNEF")) ||
         charset::UpperCp1251(fileName) == "WINMAIL.DAT";
}

bool ExtractTnefFiles(const std::string& fileName, unsigned number, AttachmentFiles& files,
                      ParseOutcome& outcome) {
  platform::File stream;
  if (!stream.Open(outcome.attachmentFolder + fileName, platform::File::Mode::Read)) return true;
  FileSource source(stream);
  tnef::Contents contents;
  if (!tnef::ReadContents(source, contents)) return true;
  if (contents.damaged) outcome.anomalies |= kAnomalyTnefDamaged;
  for (const tnef::FileEntry& entry : contents.files) {
    // However many winmail.dat parts a message has, its folder stays bounded.
    if (outcome.attachments.size() >= limits::kMaxChunks + limits::kMaxTnefFiles) break;
    std::string name = entry.longName.empty() ? entry.title : entry.longName;
    const std::size_t cut = name.find_last_of("\\/:");
    if (cut != std::string::npos) name.erase(0, cut + 1);
    platform::File out;
    std::string created;
    switch (files.Create(name, number, out, created, outcome.anomalies)) {
      case AttachmentFiles::Result::kDiskFull: return false;
      case AttachmentFiles::Result::kSkipped: continue;
      case AttachmentFiles::Result::kCreated: break;
    }
    if (!CopyRange(stream, entry.offset, entry.size, out)) return false;
    outcome.attachments.push_back(created);
  }
  return true;
}

}  // namespace tavrel::mime
