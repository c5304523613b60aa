// Test support: the scheduler state of a thread of this process, for a test
// that must see another thread blocked (asleep in the kernel, as on a
// contended mutex) rather than just not there yet.
//
// currentThreadId() is the calling thread's kernel id; threadState(tid) reads
// its state letter from /proc ('S': asleep, 'R': running or ready), '?' when
// it cannot be read. waitUntilDoneOrAsleep waits for a thread that must block:
// until it is asleep or has got past the point where it should have blocked.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/event_wait.h"

namespace tessavo::testing {

inline pid_t currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

inline char threadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() ? line[end + 2] : '?';
}

// Returns once `done` is true or thread `tid` (0 until the thread has set it
// to its currentThreadId()) is asleep; after kEventWait at the latest.
inline void waitUntilDoneOrAsleep(const std::atomic<pid_t>& tid, const std::atomic<bool>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kEventWait;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    if (tid != 0 && threadState(tid) == 'S') return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace tessavo::testing
