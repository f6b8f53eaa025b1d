// A thread and a mutex, for the tools and tests that need them; the
// component itself starts no thread. The Windows build's runtime
// (mingw-w64's win32 thread model, which unloads cleanly) has no
// std::thread or std::mutex, so there these are the system's own; elsewhere
// the standard library's. Neither throws: a thread that cannot start simply
// never runs, and Started says so.
#pragma once

#include <functional>
#include <memory>

namespace tavrel::platform {

class Thread {
 public:
  Thread() = default;
  explicit Thread(std::function<void()> body);
  ~Thread();  // joins
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;  // joins what it held
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  bool Started() const { return state_ != nullptr; }
  void Join();

 private:
  struct State;
  State* state_ = nullptr;
};

class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void Lock();
  void Unlock();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexLock() { mutex_.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace tavrel::platform
