// Test support: statvfs of the test program replaced (free_space_fake.cpp,
// linked into that program only), so that a test can make the disk of one
// folder look full part of the way through an unpacking.
#pragma once

#include <functional>
#include <string>

namespace tessavo::testing {

// While a FullDiskAfterFirstLook lives, statvfs of exactly `path` reports a
// terabyte free at its first call and nothing free at every later one, each
// of which runs `onFull` first (on the calling thread). Other paths are
// answered as they stand. One at a time per process.
class FullDiskAfterFirstLook {
 public:
  FullDiskAfterFirstLook(std::string path, std::function<void()> onFull);
  ~FullDiskAfterFirstLook();
  FullDiskAfterFirstLook(const FullDiskAfterFirstLook&) = delete;
  FullDiskAfterFirstLook& operator=(const FullDiskAfterFirstLook&) = delete;

  // Calls of statvfs for the path so far.
  int looks() const;
};

}  // namespace tessavo::testing
