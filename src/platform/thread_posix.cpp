// Thread and Mutex over the standard library.
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "platform/thread.h"

namespace tavrel::platform {

// Runs a callable on a std::thread held in a heap State, which exists from a successful start
// until Join has waited and freed it.
struct Thread::State {
  std::thread thread;
};

Thread::Thread(std::function<void()> body) {
  try {
    auto* state = new State;
    try {
      state->thread = std::thread(std::move(body));
    } catch (...) {
      // std::thread throws when no thread can be started; state_ then stays null, so Started gives
      // false and Join does nothing.
      delete state;
      return;
    }
    state_ = state;
  } catch (const std::bad_alloc&) {
  }
}

void Thread::Join() {
  if (!state_) return;
  if (state_->thread.joinable()) state_->thread.join();
  delete state_;
  state_ = nullptr;
}

struct Mutex::State {
  std::mutex mutex;
};

Mutex::Mutex() : state_(new State) {}
Mutex::~Mutex() = default;
void Mutex::Lock() { state_->mutex.lock(); }
void Mutex::Unlock() { state_->mutex.unlock(); }

}  // namespace tavrel::platform
