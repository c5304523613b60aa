/*
 * Replaces the program's global operator new and delete with malloc and free, and puts two test
 * controls in front of malloc: a size limit from which requests throw, and a one-shot hold that
 * parks the calling thread. The hold is armed per thread, while `held` and `released` are shared
 * under holdMutex, so a second thread can wait for the parked one and then release it.
 */
#include "tests/print/controlled_new.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>

namespace {

std::atomic<size_t> failFromBytes{0};
thread_local bool holdNext = false;

// The held allocation's state; condition_variable waits do not allocate.
std::mutex holdMutex;
std::condition_variable holdChanged;
bool held = false;
bool released = false;

void holdHere() {
  std::unique_lock<std::mutex> lock(holdMutex);
  held = true;
  holdChanged.notify_all();
  holdChanged.wait(lock, [] { return released; });
  held = false;
}

}  // namespace

void* operator new(size_t size) {
  if (holdNext) {
    // Cleared before waiting, so later allocations of this thread pass.
    holdNext = false;
    holdHere();
  }
  const size_t limit = failFromBytes.load();
  if (limit != 0 && size >= limit) throw std::bad_alloc();
  // malloc(0) may return null, which would look like a failure here.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The replaced operator new takes its memory from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace tessavo::testing {

void failAllocationsFrom(size_t bytes) { failFromBytes = bytes; }

void holdNextAllocationOfThisThread() {
  {
    std::lock_guard<std::mutex> lock(holdMutex);
    // A release left over from an earlier hold would let the next one through at once.
    released = false;
  }
  holdNext = true;
}

bool waitUntilAllocationHeld(int seconds) {
  std::unique_lock<std::mutex> lock(holdMutex);
  return holdChanged.wait_for(lock, std::chrono::seconds(seconds), [] { return held; });
}

void releaseHeldAllocation() {
  std::lock_guard<std::mutex> lock(holdMutex);
  released = true;
  holdChanged.notify_all();
}

}  // namespace tessavo::testing
