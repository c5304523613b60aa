// Process-wide resource limits and memory return.
//
// raiseDescriptorLimit lifts the soft limit on open descriptors to the hard
// one (the service serves many connections at once); descriptorLimit reads
// the soft limit now in force. returnLargeBlocksOnFree makes the allocator
// give large blocks back to the system as soon as they are freed, and
// returnFreeMemory hands back what freed small blocks left in its heaps, so
// that memory used for a burst of requests does not stay with the process.
// All are callable from any thread.
#pragma once

#include <cstdint>

namespace tessavo {

// Raises the soft RLIMIT_NOFILE to the hard limit; returns the soft limit
// in force afterwards (unchanged when raising failed).
uint64_t raiseDescriptorLimit();

// The soft RLIMIT_NOFILE now in force.
uint64_t descriptorLimit();

// Allocations of at least `bytes` get their own mapping, unmapped when freed.
// Call once at start-up, before other threads allocate.
void returnLargeBlocksOnFree(uint64_t bytes);

// Gives free heap memory back to the system (malloc_trim).
void returnFreeMemory();

}  // namespace tessavo
