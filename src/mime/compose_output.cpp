// The two forms of a composer's output. Memory refuses to pass its limit,
// so a source that grows while it is read cannot grow the buffer with it.
#include "mime/compose_output.h"

#include <new>

namespace tavrel::mime {

bool ComposeOutput::Write(std::string_view bytes) {
  if (file_ != nullptr) return file_->Write(bytes.data(), bytes.size());
  if (memory_->size() > limit_ || bytes.size() > limit_ - memory_->size()) return false;
  try {
    memory_->append(bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool ComposeOutput::Finish() { return file_ == nullptr || file_->Flush(); }

}  // namespace tavrel::mime
