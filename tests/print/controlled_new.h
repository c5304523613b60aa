// Test support: the global operator new of a test program replaced
// (controlled_new.cpp, linked into that program only), so that a test can
// make large allocations fail or hold one allocation of a thread until it
// lets it go, to stop that thread at a known point.
#pragma once

#include <cstddef>

namespace tessavo::testing {

// Allocations of at least `bytes` throw std::bad_alloc; 0 ends that.
void failAllocationsFrom(size_t bytes);

// The next allocation made by the calling thread waits until
// releaseHeldAllocation(). One held allocation at a time.
void holdNextAllocationOfThisThread();
// Waits until an allocation is held; false after `seconds` without one.
bool waitUntilAllocationHeld(int seconds);
// Lets the held allocation (and any later one to be held) go on.
void releaseHeldAllocation();

}  // namespace tessavo::testing
