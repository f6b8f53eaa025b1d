// What Thread does the same way on every system: only Join knows how.
#include <utility>

#include "platform/thread.h"

namespace tavrel::platform {

Thread::~Thread() { Join(); }

Thread::Thread(Thread&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    Join();
    state_ = std::exchange(other.state_, nullptr);
  }
  return *this;
}

}  // namespace tavrel::platform
