// The byte budget shared by the request buffers of all connections.
//
// A connection takes bytes before it buffers a head beyond its own allowance
// or a kept body, and gives them back once the buffers are freed. What it
// counts is what its buffers hold allocated (allocatedBytes below: a string's
// capacity, not its size). When the budget falls back to (nearly) nothing
// after a burst, the freed memory is handed back to the system. Thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "platform/mutex.h"

namespace tessavo {

// What a block of `bytes` costs: the bytes and the allocator's overhead
// (http_limits::kHeapBlockOverheadBytes); nothing for no block.
uint64_t allocatedBlockBytes(uint64_t bytes);
// What `text` holds allocated: its capacity (with the terminating NUL) as a
// block, nothing while it fits in the string object itself.
uint64_t allocatedBytes(const std::string& text);

class BufferBudget {
 public:
  explicit BufferBudget(uint64_t limitBytes) : limit_(limitBytes) {}
  BufferBudget(const BufferBudget&) = delete;
  BufferBudget& operator=(const BufferBudget&) = delete;

  // Takes `bytes`; false (and nothing taken) when they do not fit.
  bool take(uint64_t bytes) EXCLUDES(mutex_);

  // Gives back `bytes` taken before.
  void give(uint64_t bytes) EXCLUDES(mutex_);

  uint64_t limit() const { return limit_; }
  uint64_t inUse() const EXCLUDES(mutex_);

 private:
  const uint64_t limit_;
  mutable Mutex mutex_;
  uint64_t inUse_ GUARDED_BY(mutex_) = 0;
  uint64_t givenSinceReturn_ GUARDED_BY(mutex_) = 0;  // bytes given back since memory was last returned
};

}  // namespace tessavo
