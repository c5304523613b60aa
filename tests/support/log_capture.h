// Test support: the service log's lines collected while a LogCapture lives.
//
// It installs itself as the log sink (any thread may log) and puts the
// default sink back when it goes. One capture at a time per process.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "tests/support/event_wait.h"

namespace tessavo::testing {

class LogCapture {
 public:
  LogCapture() {
    setLogSink([this](std::string_view line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() { setLogSink({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The lines logged so far, oldest first.
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

  // True when a line logged so far holds `part`.
  bool contains(std::string_view part) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& line : lines_) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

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
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace tessavo::testing
