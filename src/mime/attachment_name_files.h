// The files of one message's Attachment folder. Each file gets the name it
// was sent with, made safe and bounded, and made unique without regard to
// case by " (n)"; the next number to try is kept per name, so a thousand
// files of one name cost a thousand tries, not half a million. A name the
// file system refuses for any reason but a full disk gives way to the
// generic name "attachment<N>" with the name's extension, then ".bin", so
// no attachment is lost to its name.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "platform/files.h"

namespace tavrel::mime {

class AttachmentFiles {
 public:
  // folder: the Attachment folder, ending with a separator.
  explicit AttachmentFiles(std::string folder) : folder_(std::move(folder)) {}

  enum class Result { kCreated, kSkipped, kDiskFull };

  // Creates the file for an attachment called name (possibly empty, then
  // the generic name), opened for writing in out; its file name goes to
  // fileName. kSkipped when no name could be created (noted in anomalies
  // as skipped); a name other than the one given is noted as renamed.
  Result Create(const std::string& name, unsigned number, platform::File& out, std::string& fileName,
                std::uint32_t& anomalies);

 private:
  std::string Unique(const std::string& name);
  bool Taken(const std::string& name) const;

  std::string folder_;
  std::set<std::string> taken_;                // upper-cased names in use
  std::map<std::string, unsigned> nextNumber_;  // upper-cased "name (0)" -> next n
};

}  // namespace tavrel::mime
