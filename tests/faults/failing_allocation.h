// Memory that runs out on demand, for the calling thread only. The test
// binary replaces the global operator new (failing_allocation.cpp).
#pragma once

namespace tavrel::testing {

// False where the replacement cannot be had (under AddressSanitizer).
bool CanFailAllocations();
// The nth allocation from now on (0: the next) throws std::bad_alloc, once.
void FailAllocationAfter(long n);
// Stops it; true when the failure was thrown since the arming.
bool StopFailingAllocations();

}  // namespace tavrel::testing
