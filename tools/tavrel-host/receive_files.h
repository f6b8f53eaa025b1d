// The files side of `tavrel-host receive`: the copies written with --save.
// What a message holds comes from the component's members only, never from
// its private folders. Paths and texts are UTF-8.
#pragma once

#include <string>
#include <vector>

namespace tavrel::tools {

// HTML that now is UTF-8: every charset its META tags declare says utf-8,
// and a head that declares none gets <meta charset="utf-8">.
std::string HtmlDeclaredUtf8(const std::string& html);
// Text with the system's line ends (LF on Linux, CR LF on Windows).
std::string WithSystemLineEnds(const std::string& text);

// A name safe to create inside a folder of ours: its last path component,
// with "." and ".." and empty names replaced by fallback.
std::string SafeName(const std::string& name, const std::string& fallback);

// The first number after every all-digit name in names (1 when none).
long NextFolderNumber(const std::vector<std::string>& names);

// One message's copy, written into a folder of a temporary name in the save
// folder and renamed to its number only once whole, so a run that is killed
// meanwhile leaves no copy that looks complete. Any failure removes what this
// copy wrote. durable: every file and folder is on the disk once Finish
// succeeds, as a copy must be before the original is deleted; without,
// Finish only proves it was written whole.
class SavedMessage {
 public:
  explicit SavedMessage(bool durable) : durable_(durable) {}
  // The temporary folder in saveDir.
  bool Create(const std::string& saveDir, std::string& error);
  bool Write(const std::string& name, const std::string& bytes, std::string& error);
  bool Copy(const std::string& from, const std::string& name, std::string& error);
  bool MakeSubfolder(const std::string& name, std::string& error);
  // The folders' entries on the disk (when durable), then the copy renamed
  // to the first free number from number on; number becomes the one used.
  bool Finish(long& number, std::string& error);
  // Takes away everything written.
  void Discard();
  // The temporary folder until Finish, then the numbered one.
  const std::string& Folder() const { return folder_; }

 private:
  bool durable_;
  std::string saveDir_;
  std::string folder_;
  std::vector<std::string> made_;    // files and folders, in the order made
  std::vector<std::string> folders_;  // the folders among them
};

// The name prefix of a copy still being written; never all digits, so no
// later run numbers after it or takes it for a message.
inline constexpr const char* kPartialPrefix = ".partial-";

// Makes saveDir and its parents when missing, and proves a file can be
// created there. false with the reason.
bool PrepareSaveFolder(const std::string& saveDir, std::string& error);

}  // namespace tavrel::tools
