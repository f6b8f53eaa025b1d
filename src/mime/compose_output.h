// Where a composed message goes: an open file, or a memory buffer that may
// not grow past a limit. Writers hand over whole blocks (a header, a text
// part, a run of base64 lines), so the one branch per block costs nothing
// beside the copy. Failures are results, never exceptions: a file that
// cannot be written, the limit, or memory running out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace tavrel::mime {

class ComposeOutput {
 public:
  explicit ComposeOutput(platform::File& file) : file_(&file) {}
  // Appends to memory, which the caller owns and may have reserved.
  ComposeOutput(std::string& memory, std::size_t limit) : memory_(&memory), limit_(limit) {}
  ComposeOutput(const ComposeOutput&) = delete;
  ComposeOutput& operator=(const ComposeOutput&) = delete;

  bool Write(std::string_view bytes);
  // Everything written has reached its place (the file's buffer flushed).
  bool Finish();

 private:
  platform::File* file_ = nullptr;
  std::string* memory_ = nullptr;
  std::size_t limit_ = 0;
};

}  // namespace tavrel::mime
