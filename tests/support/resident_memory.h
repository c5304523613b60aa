// Test support: how much memory of this process is resident now.
#pragma once

#include <unistd.h>

#include <cstdio>

namespace tessavo::testing {

// The resident set of this process in bytes (/proc/self/statm); -1 when it cannot be read.
inline long residentBytes() {
  long pages = 0;
  long resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = -1;
  std::fclose(statm);
  return resident < 0 ? -1 : resident * ::sysconf(_SC_PAGESIZE);
}

}  // namespace tessavo::testing
