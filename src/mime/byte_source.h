// Where the bytes the parsers read come from: a message's file, the message
// as it arrives, or a winmail.dat part. They read through this alone, so they
// never learn which.
#pragma once

#include <cstddef>

namespace tavrel::platform {
class File;
}  // namespace tavrel::platform

namespace tavrel::mime {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to size bytes into buffer: how many (> 0), 0 at the end, < 0 on a
  // failure. Blocks until it can say which; must not throw.
  virtual long long Read(char* buffer, std::size_t size) = 0;
};

// A file from its current position; the file must outlive the source.
class FileSource : public ByteSource {
 public:
  FileSource() = default;  // no file: every read fails
  explicit FileSource(platform::File& file) : file_(&file) {}
  long long Read(char* buffer, std::size_t size) override;

 private:
  platform::File* file_ = nullptr;
};

}  // namespace tavrel::mime
