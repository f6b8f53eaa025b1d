// The files side of `tavrel-host receive`: the HTML of a message (from the
// HtmlMessage property where the component has it, else from its message
// folder), and the copies written with --save. Paths and texts are UTF-8.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace tavrel::tools {

// The message folders in the temporary directory by the header.msg they
// hold (UTF-8). The directory is read once, on the first lookup, so a
// mailbox of n messages costs n reads, not n squared.
class MessageFolders {
 public:
  // The folder of the first message whose header.msg is header, or "".
  std::string Find(const std::string& header);

 private:
  bool loaded_ = false;
  std::unordered_map<std::string, std::string> byHeader_;
};

// The HTML of the message whose Header property is header (UTF-8), as UTF-8,
// from its message folder in the temporary directory: the folder above
// attachmentFolder when the message has attachments, else the folder whose
// header.msg holds that header. found is false when no folder matches.
std::string MessageHtml(const std::string& header, const std::string& attachmentFolder,
                        MessageFolders& folders, bool& found);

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

// One message's copy: a new folder, never an existing one, and the files
// in it. Any failure removes what this copy wrote. durable: every file and
// folder is on the disk once Finish succeeds, as a copy must be before the
// original is deleted; without, Finish only proves it was written whole.
class SavedMessage {
 public:
  explicit SavedMessage(bool durable) : durable_(durable) {}
  // Creates the first free numbered folder in saveDir from number on;
  // number becomes the one used.
  bool Create(const std::string& saveDir, long& number, std::string& error);
  bool Write(const std::string& name, const std::string& bytes, std::string& error);
  bool Copy(const std::string& from, const std::string& name, std::string& error);
  bool MakeSubfolder(const std::string& name, std::string& error);
  // The folders' entries on the disk too (when durable).
  bool Finish(std::string& error);
  // Takes away everything written.
  void Discard();
  const std::string& Folder() const { return folder_; }

 private:
  bool durable_;
  std::string folder_;
  std::vector<std::string> made_;    // files and folders, in the order made
  std::vector<std::string> folders_;  // the folders among them
};

// Makes saveDir and its parents when missing, and proves a file can be
// created there. false with the reason.
bool PrepareSaveFolder(const std::string& saveDir, std::string& error);

}  // namespace tavrel::tools
