// Support for the sending tests: a private temporary folder that the
// component takes as its own while a test runs, files of given bytes, and
// the Python reading of what a server stored.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tavrel::testing {

// A fresh folder that stands in for the system's temporary folder (TMPDIR,
// or TMP and TEMP on Windows) from construction to destruction, so that the
// component's msg*.tmp files can be counted. Emptied and removed at the end.
class PrivateTemp {
 public:
  PrivateTemp();
  ~PrivateTemp();
  PrivateTemp(const PrivateTemp&) = delete;
  PrivateTemp& operator=(const PrivateTemp&) = delete;
  const std::string& Path() const { return path_; }  // with the final separator
  std::string Folder() const { return path_.substr(0, path_.size() - 1); }  // without it
  // Files in the folder whose names match pattern ("msg*.tmp").
  int Count(const std::string& pattern) const;

 private:
  std::string path_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

// path is UTF-8, as the script gives it.
bool WriteBytes(const std::string& path, const std::string& bytes);
std::string RandomBytes(std::size_t size, unsigned seed);

struct ExpectedAttachment {
  std::string name;  // UTF-8
  std::string type;
  std::string file;  // the original, compared byte for byte
};

// What the script set on one message, UTF-8.
struct ExpectedMessage {
  std::string fromName, fromAddress, toName, toAddress, subject;
  bool hasText = true;
  std::string text;
  std::string charset;   // the declared name
  std::string encoding;  // the declared Content-Transfer-Encoding
  std::vector<ExpectedAttachment> attachments;
};

// text (UTF-8) as a JSON string, quotes included.
std::string JsonString(const std::string& text);

// Whether Python can be run here at all (Linux with /usr/bin/python3).
bool PythonAvailable();
// Runs check_sent.py over the stored message; "" when everything matches,
// else the mismatches it printed.
std::string CheckWithPython(const std::string& storedMessage, const ExpectedMessage& expected,
                            const std::string& workFolder);

}  // namespace tavrel::testing
