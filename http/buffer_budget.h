// The byte budget shared by the request buffers of all connections.
//
// A connection takes bytes before it buffers a head beyond its own allowance
// or a kept body, and gives them back once the buffers are freed. When the
// budget falls back to (nearly) nothing after a burst, the freed memory is
// handed back to the system. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>

namespace tessavo {

class BufferBudget {
 public:
  explicit BufferBudget(uint64_t limitBytes) : limit_(limitBytes) {}
  BufferBudget(const BufferBudget&) = delete;
  BufferBudget& operator=(const BufferBudget&) = delete;

  // Takes `bytes`; false (and nothing taken) when they do not fit.
  bool take(uint64_t bytes);

  // Gives back `bytes` taken before.
  void give(uint64_t bytes);

  uint64_t limit() const { return limit_; }
  uint64_t inUse() const;

 private:
  const uint64_t limit_;
  mutable std::mutex mutex_;  // guards the fields below
  uint64_t inUse_ = 0;
  uint64_t givenSinceReturn_ = 0;  // bytes given back since memory was last returned
};

}  // namespace tessavo
