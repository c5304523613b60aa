// Process-wide resource limits and memory return.
//
// raiseDescriptorLimit lifts the soft limit on open descriptors to the hard
// one (the service serves many connections at once); descriptorLimit reads
// the soft limit now in force. setUpAllocator has the allocator keep the
// blocks of a reply of a few MiB for the next one instead of mapping them
// anew (each page of a fresh mapping costs a fault when the reply is
// written), and returnFreeMemory hands back what freed blocks left in its
// heaps, so that memory used for a burst of requests does not stay with the
// process. All are callable from any thread.
#pragma once

#include <cstdint>

namespace tessavo {

// Raises the soft RLIMIT_NOFILE to the hard limit; returns the soft limit
// in force afterwards (unchanged when raising failed).
uint64_t raiseDescriptorLimit();

// The soft RLIMIT_NOFILE now in force.
uint64_t descriptorLimit();

// Allocations at least this large get a mapping of their own, unmapped when
// freed; smaller ones, the largest replies included, come from the heaps.
inline constexpr uint64_t kOwnMappingBytes = 32u << 20;
// Free memory at the top of a heap is given back to the system once it
// exceeds this; up to this much stays for the next large reply.
inline constexpr uint64_t kKeptFreeBytes = 8u << 20;

// Sets the allocator's thresholds to kOwnMappingBytes and kKeptFreeBytes
// (fixed from then on: glibc no longer moves them after large frees). Call
// once at start-up, before other threads allocate.
void setUpAllocator();

// Gives free heap memory back to the system (malloc_trim).
void returnFreeMemory();

}  // namespace tessavo
