// Test support: the service log's lines collected while a LogCapture lives.
//
// The one way a test sees the log: it installs itself as the log sink (any
// thread may log) and removes it when it goes. One capture at a time per
// process.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/mutex.h"
#include "tests/support/event_wait.h"

namespace tessavo::testing {

class LogCapture {
 public:
  LogCapture() {
    setLogSink([this](std::string_view line) {
      MutexLock lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() { setLogSink({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The lines logged so far, oldest first.
  std::vector<std::string> lines() const {
    MutexLock lock(mutex_);
    return lines_;
  }

  // The lines holding `part`, oldest first.
  std::vector<std::string> linesWith(std::string_view part) const {
    MutexLock lock(mutex_);
    std::vector<std::string> found;
    for (const auto& line : lines_) {
      if (line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
  }

  // Forgets the lines logged so far.
  void clear() {
    MutexLock lock(mutex_);
    lines_.clear();
  }

  // True when a line logged so far holds `part`.
  bool contains(std::string_view part) const { return !linesWith(part).empty(); }

  // True once a line holding `part` has been logged, waiting up to `wait`.
  bool waitFor(std::string_view part, std::chrono::milliseconds wait = kEventWait) const {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!contains(part)) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  mutable Mutex mutex_;
  std::vector<std::string> lines_ GUARDED_BY(mutex_);
};

}  // namespace tessavo::testing
