#include "platform/process_limits.h"

#include <malloc.h>
#include <sys/resource.h>

namespace tessavo {

// Changes only the soft limit, which needs no privilege up to the hard one. Returns 0 when the
// limits cannot be read.
uint64_t raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) return raised.rlim_cur;
  }
  return limit.rlim_cur;
}

uint64_t descriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  return limit.rlim_cur;
}

void setUpAllocator() {
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingBytes));
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFreeBytes));
}

void returnFreeMemory() { ::malloc_trim(0); }

}  // namespace tessavo
