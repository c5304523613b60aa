#include "http/buffer_budget.h"

#include <cassert>

#include "platform/process_limits.h"

namespace tessavo {
namespace {

// Memory goes back to the system once at least this much was given back and
// at most kQuietBytes are still taken.
constexpr uint64_t kReturnAfterBytes = 8u << 20;
constexpr uint64_t kQuietBytes = 1u << 20;

}  // namespace

bool BufferBudget::take(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bytes > limit_ - inUse_) return false;
  inUse_ += bytes;
  return true;
}

void BufferBudget::give(uint64_t bytes) {
  bool returnMemory = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    assert(bytes <= inUse_);
    inUse_ -= bytes;
    givenSinceReturn_ += bytes;
    if (givenSinceReturn_ >= kReturnAfterBytes && inUse_ <= kQuietBytes) {
      givenSinceReturn_ = 0;
      returnMemory = true;
    }
  }
  if (returnMemory) returnFreeMemory();
}

uint64_t BufferBudget::inUse() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inUse_;
}

}  // namespace tessavo
