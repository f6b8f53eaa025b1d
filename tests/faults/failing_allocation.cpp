// The global operator new of the fault tests: malloc, except for the one
// allocation a test has armed to fail. Threads other than the arming one
// (the servers) never fail.
#include "failing_allocation.h"

#include <cstdlib>
#include <new>

namespace {
thread_local long allocationsUntilFailure = -1;
thread_local bool armed = false;
}  // namespace

// AddressSanitizer brings an operator new of its own and checks that what
// it allocated is freed its way, so there the replacement stays out and the
// tests that need it are skipped.
#if !defined(__SANITIZE_ADDRESS__)
void* operator new(std::size_t size) {
  if (armed && allocationsUntilFailure >= 0 && allocationsUntilFailure-- == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace tavrel::testing {

bool CanFailAllocations() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#else
  return true;
#endif
}

void FailAllocationAfter(long n) {
  allocationsUntilFailure = n;
  armed = true;
}

bool StopFailingAllocations() {
  armed = false;
  const bool struck = allocationsUntilFailure < 0;
  allocationsUntilFailure = -1;
  return struck;
}

}  // namespace tavrel::testing
