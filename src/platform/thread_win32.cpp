// Thread and Mutex over the system's threads and critical sections.
#include <windows.h>

#include <new>
#include <utility>

#include "platform/thread.h"

namespace tavrel::platform {

// Runs a callable kept in a heap State on a system thread; Join waits for its end before freeing
// that State.
struct Thread::State {
  std::function<void()> body;
  HANDLE handle = nullptr;
};

namespace {

DWORD WINAPI RunThread(void* state) {
  static_cast<std::function<void()>*>(state)->operator()();
  return 0;
}

}  // namespace

Thread::Thread(std::function<void()> body) {
  auto* state = new (std::nothrow) State;
  if (!state) return;
  state->body = std::move(body);
  // The thread may run before handle is stored, so it gets only body, whose heap address stays
  // valid when the Thread is moved.
  state->handle = CreateThread(nullptr, 0, RunThread, &state->body, 0, nullptr);
  if (!state->handle) {
    delete state;
    return;
  }
  state_ = state;
}

void Thread::Join() {
  if (!state_) return;
  WaitForSingleObject(state_->handle, INFINITE);
  CloseHandle(state_->handle);
  delete state_;
  state_ = nullptr;
}

struct Mutex::State {
  CRITICAL_SECTION section;
};

Mutex::Mutex() : state_(new State) { InitializeCriticalSection(&state_->section); }
Mutex::~Mutex() { DeleteCriticalSection(&state_->section); }
// A critical section lets its owner enter again; the std::mutex used on POSIX does not, so callers
// must not nest locks.
void Mutex::Lock() { EnterCriticalSection(&state_->section); }
void Mutex::Unlock() { LeaveCriticalSection(&state_->section); }

}  // namespace tavrel::platform
