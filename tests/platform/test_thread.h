// A second thread for a test, joined before the test looks at its result.
// std::thread where the runtime has it; the Windows build's runtime (the
// win32 thread model) has none, so there it is the system's thread.
#pragma once

#include <functional>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <thread>
#endif

namespace tavrel::testing {

class TestThread {
 public:
  explicit TestThread(std::function<void()> body) : body_(std::move(body)) {
#ifdef _WIN32
    handle_ = CreateThread(nullptr, 0, &TestThread::Run, this, 0, nullptr);
#else
    thread_ = std::thread(body_);
#endif
  }
  ~TestThread() { Join(); }
  TestThread(const TestThread&) = delete;
  TestThread& operator=(const TestThread&) = delete;

  void Join() {
#ifdef _WIN32
    if (handle_ == nullptr) return;
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
    handle_ = nullptr;
#else
    if (thread_.joinable()) thread_.join();
#endif
  }

 private:
#ifdef _WIN32
  static DWORD WINAPI Run(void* self) {
    static_cast<TestThread*>(self)->body_();
    return 0;
  }
  HANDLE handle_ = nullptr;
#else
  std::thread thread_;
#endif
  std::function<void()> body_;
};

}  // namespace tavrel::testing
