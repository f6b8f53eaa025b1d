// The slowest a message transfer may be: time is cut into windows of the
// I/O time-out, and each window must carry detail::kMinBytesPerWindow, or
// the transfer fails. Without it, a server that sends a byte just before
// each time-out would hold the caller for days. A time-out of 0 or less
// waits for ever and counts nothing.
#pragma once

#include <chrono>
#include <cstddef>

#include "transport/limits.h"

namespace tavrel::transport {

class TransferWindow {
 public:
  explicit TransferWindow(int timeoutMs) : timeoutMs_(timeoutMs) { Start(); }

  // What is left of the current window for one wait: > 0, or -1 when it
  // has ended; 0 (for ever) without a time-out.
  int LeftMs() const {
    if (timeoutMs_ <= 0) return 0;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return ms > 0 ? static_cast<int>(ms) : -1;
  }
  // A wait for the rest of the window may return a few milliseconds early,
  // as waits count whole milliseconds.
  bool Ended() const {
    return timeoutMs_ > 0 && Clock::now() + std::chrono::milliseconds(5) >= end_;
  }
  // Adds what arrived; false when the window has ended without enough.
  bool Count(std::size_t bytes) {
    bytes_ += bytes;
    return !Ended() || Renew();
  }
  // Starts the next window when this one carried enough; false otherwise.
  bool Renew() {
    if (bytes_ < detail::kMinBytesPerWindow) return false;
    Start();
    return true;
  }

 private:
  using Clock = std::chrono::steady_clock;
  void Start() {
    bytes_ = 0;
    end_ = Clock::now() + std::chrono::milliseconds(timeoutMs_ > 0 ? timeoutMs_ : 0);
  }

  int timeoutMs_;
  std::size_t bytes_ = 0;
  Clock::time_point end_;
};

}  // namespace tavrel::transport
