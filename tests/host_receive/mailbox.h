// Test mail for the receiving side: a mailbox composed by Python's email
// package with what each message must read back as, the component's
// temporary folder pointed at a scratch folder, and a look at what is left
// in it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tavrel::testing {

struct ExpectedMessage {
  std::string subject;  // UTF-8
  std::string client;
  std::string text;     // line ends LF, final line ends dropped
  std::vector<std::pair<std::string, std::string>> attachments;  // name, bytes
};

struct ComposedMailbox {
  std::vector<std::string> raw;  // the message files, in mailbox order
  std::vector<ExpectedMessage> expected;
};

// Runs compose_mailbox.py into folder; false (with the reason in error) when
// Python or the script fails.
bool ComposeMailbox(const std::string& folder, ComposedMailbox& mailbox, std::string& error);

// Points the component's temporary directory (TMPDIR, or TMP and TEMP on
// Windows) at a fresh scratch folder for the object's life. Servers must be
// started before, so their own files stay outside.
class ScratchTemp {
 public:
  ScratchTemp();
  ~ScratchTemp();
  ScratchTemp(const ScratchTemp&) = delete;
  ScratchTemp& operator=(const ScratchTemp&) = delete;
  const std::string& Path() const { return path_; }  // with a final separator
  // Names that start with "msg" or "mes", directly inside or inside a
  // component object's own folder there ("tavrel-xxxxxx/msg1A2B").
  std::vector<std::string> Leftovers() const;
  // The component objects' own folders (Linux), which Done removes.
  std::vector<std::string> WorkFolders() const;
  std::vector<std::string> LeftoverFiles() const;    // of those, the plain files
  std::vector<std::string> LeftoverFolders() const;  // of those, the folders

 private:
  std::string path_;
  std::vector<std::pair<std::string, std::string>> saved_;  // variable, old value
  std::vector<std::string> unset_;
};

std::string Normalised(const std::string& text);  // CR LF to LF, final LFs dropped
std::string ReadFileBytes(const std::string& path);
std::string SourceDir();  // tests/host_receive in the source tree

}  // namespace tavrel::testing
