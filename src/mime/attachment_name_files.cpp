// Naming and creating the files of an Attachment folder.
#include "mime/attachment_name_files.h"

#include <algorithm>
#include <vector>

#include "charset/cp1251.h"
#include "mime/attachment_name_safe.h"
#include "mime/parse_limits.h"
#include "mime/parse_outcome.h"

namespace tavrel::mime {
namespace {

// The extension of a name, with its dot; empty when it has none.
std::string Extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot + 1 == name.size() ? std::string() : name.substr(dot);
}

}  // namespace

// Files the folder held before are found by the exclusive create in Create,
// so no name costs a look-up of its own.
bool AttachmentFiles::Taken(const std::string& name) const { return taken_.count(charset::UpperCp1251(name)) != 0; }

std::string AttachmentFiles::Unique(const std::string& name) {
  if (!Taken(name)) return name;
  const std::size_t room = std::min(limits::kMaxAttachmentName, platform::kMaxPath - 1 - folder_.size());
  // Keyed by the numbered form, so long names that share their cut stem
  // share their numbers too instead of each trying the others' first.
  unsigned& next = nextNumber_[charset::UpperCp1251(NumberedFileName(name, 0, room))];
  if (next < 2) next = 2;
  // Only names in taken_ can be in the way, so this many tries always find one.
  for (std::size_t tries = taken_.size() + 2; tries > 0; --tries) {
    const std::string candidate = NumberedFileName(name, next++, room);
    if (!Taken(candidate)) return candidate;
  }
  return std::string();
}

AttachmentFiles::Result AttachmentFiles::Create(const std::string& name, unsigned number, platform::File& out,
                                                std::string& fileName, std::uint32_t& anomalies) {
  // Room for the generic name at least; the platform refuses longer paths.
  if (folder_.size() + 24 >= platform::kMaxPath) {
    anomalies |= kAnomalyAttachmentSkipped;
    return Result::kSkipped;
  }
  const std::size_t room = std::min(limits::kMaxAttachmentName, platform::kMaxPath - 1 - folder_.size());
  const std::string wanted = SafeFileName(name, room);
  const std::string generic = "attachment" + std::to_string(number);
  std::vector<std::string> candidates;
  if (!wanted.empty()) candidates.push_back(wanted);
  const std::string ext = Extension(wanted);
  if (!ext.empty()) candidates.push_back(SafeFileName(generic + ext, room));
  candidates.push_back(generic + ".bin");
  for (const std::string& candidate : candidates) {
    std::string unique;
    bool created = false;
    // A name the folder already holds is taken like one of this message's
    // and the next number is tried; each clash grows taken_, so this ends.
    for (std::size_t clashes = 0; !created && clashes <= limits::kMaxChunks + 2; ++clashes) {
      unique = Unique(candidate);
      if (unique.empty()) break;
      created = out.Open(folder_ + unique, platform::File::Mode::CreateNew);
      if (created) break;
      if (platform::LastFailureWasDiskFull()) return Result::kDiskFull;
      if (!platform::PathExists(folder_ + unique)) break;  // refused for another reason
      taken_.insert(charset::UpperCp1251(unique));
    }
    if (!created) continue;
    taken_.insert(charset::UpperCp1251(unique));
    if (unique != name) anomalies |= kAnomalyAttachmentRenamed;
    fileName = unique;
    return Result::kCreated;
  }
  anomalies |= kAnomalyAttachmentSkipped;
  return Result::kSkipped;
}

}  // namespace tavrel::mime
