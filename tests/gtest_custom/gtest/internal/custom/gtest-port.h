// GoogleTest's one use of std::mutex and std::condition_variable is its
// Notification, for its own tests of threads. The Windows build's runtime
// (mingw-w64's win32 thread model, chosen so the DLL unloads cleanly) has
// neither, so there the tests get a Notification on an atomic flag. None of
// our tests start a thread through GoogleTest. Found before GoogleTest's
// own, empty, customisation header.
#pragma once

#ifdef _WIN32
#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;
  void Notify() { notified_.store(true); }
  void WaitForNotification() {
    while (!notified_.load()) {
    }
  }

 private:
  std::atomic<bool> notified_{false};
};

}  // namespace internal
}  // namespace testing
#endif
