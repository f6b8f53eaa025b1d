// The files side of `tavrel-host receive`: the HTML of a message, which the
// component keeps in its message folder but offers no member for, and the
// copies written with --save. Paths and texts here are UTF-8.
#pragma once

#include <string>
#include <unordered_map>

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

// A name safe to create inside a folder of ours: its last path component,
// with "." and ".." and empty names replaced by fallback.
std::string SafeName(const std::string& name, const std::string& fallback);

bool WriteFile(const std::string& path, const std::string& bytes);
bool CopySavedFile(const std::string& from, const std::string& to);
bool MakeFolders(const std::string& path);

}  // namespace tavrel::tools
