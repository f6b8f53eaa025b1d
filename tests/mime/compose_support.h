// Scratch folders and whole-file helpers for the composer's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "charset/cp1251.h"
#include "platform/files.h"

namespace tavrel::mime::test {

// windows-1251 text from a UTF-8 literal, so tests can be written in Russian.
inline std::string Cp(std::string_view utf8) { return charset::Utf8ToCp1251(utf8); }

inline bool WriteAll(const std::string& path, std::string_view bytes) {
  platform::File file;
  return file.Open(path, platform::File::Mode::Write) && file.Write(bytes.data(), bytes.size());
}

inline std::string ReadAll(const std::string& path) {
  platform::File file;
  std::string data;
  if (!file.Open(path, platform::File::Mode::Read)) return data;
  char block[65536];
  for (;;) {
    const long long got = file.Read(block, sizeof block);
    if (got <= 0) break;
    data.append(block, static_cast<std::size_t>(got));
  }
  return data;
}

// An independent base64 for the expected lines.
inline std::string Base64(std::string_view bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// An attachment part as the composer writes it; filename: the parameter
// lines of its Content-Disposition, by default the quoted plain name.
inline std::string ExpectedAttachment(const std::string& type, const std::string& name,
                                      const std::string& data, std::string filename = "") {
  if (filename.empty()) filename = "\tfilename=\"" + name + "\"";
  std::string part = "Content-type: " + type + ";\r\n\tname=\"" + name +
                     "\"\r\nContent-Disposition: attachment;\r\n" + filename +
                     "\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  for (std::size_t i = 0; i < data.size(); i += 57) part += Base64(data.substr(i, 57)) + "\r\n";
  return part + "\r\n\r\n";
}

// Reproducible bytes of every value.
inline std::string Bytes(std::size_t n) {
  std::string data(n, '\0');
  unsigned x = 12345;
  for (char& c : data) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
  return data;
}

// A fresh folder in the temporary directory, emptied and removed at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string temp, reserved;
    if (!platform::TempDirectory(temp) || !platform::MakeTempFile(temp, "cmt", reserved)) {
      ADD_FAILURE() << "no temporary directory";
      return;
    }
    platform::RemoveFile(reserved);
    if (!platform::MakeFolder(reserved)) {
      ADD_FAILURE() << "cannot make " << reserved;
      return;
    }
    path_ = reserved + platform::kPathSeparator;
  }
  ~ScratchFolder() {
    if (path_.empty()) return;
    for (const std::string& name : Names()) platform::RemoveFile(path_ + name);
    platform::RemoveFolder(path_.substr(0, path_.size() - 1));
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The folder with its final separator.
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + name; }

  // Names of the files in the folder, "." and ".." left out.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    platform::DirSearch search;
    platform::DirEntry entry;
    for (bool more = search.First(path_ + "*.*", entry); more; more = search.Next(entry)) {
      if (entry.name != "." && entry.name != "..") names.push_back(entry.name);
    }
    return names;
  }

 private:
  std::string path_;
};

}  // namespace tavrel::mime::test
