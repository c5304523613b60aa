#include "http/buffer_budget.h"

#include <cassert>

#include "http/http_limits.h"
#include "platform/process_limits.h"

namespace tessavo {
namespace {

// Memory goes back to the system once at least this much was given back and
// at most kQuietBytes are still taken.
constexpr uint64_t kReturnAfterBytes = 8u << 20;
constexpr uint64_t kQuietBytes = 1u << 20;

}  // namespace

uint64_t allocatedBlockBytes(uint64_t bytes) { return bytes == 0 ? 0 : bytes + http_limits::kHeapBlockOverheadBytes; }

uint64_t allocatedBytes(const std::string& text) {
  static const size_t inPlace = std::string().capacity();
  return text.capacity() > inPlace ? allocatedBlockBytes(text.capacity() + 1) : 0;
}

bool BufferBudget::take(uint64_t bytes) {
  MutexLock lock(mutex_);
  if (bytes > limit_ - inUse_) return false;
  inUse_ += bytes;
  return true;
}

void BufferBudget::give(uint64_t bytes) {
  bool returnMemory = false;
  {
    MutexLock lock(mutex_);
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
  MutexLock lock(mutex_);
  return inUse_;
}

}  // namespace tessavo
