// Test helpers of the sync tests: a temporary overlay catalogue, the main
// loop driven from the test thread, the catalogue URL and other settings
// through the environment, and the log lines of a scope.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/main_loop.h"
#include "platform/settings.h"
#include "sync/catalogue_client.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_files.h"

namespace tessavo::testing {

// Runs the work of `loop` on the calling thread until `done` holds or `timeout`
// passes; returns whether `done` held.
inline bool runMainLoopUntil(MainLoop& loop, const std::function<bool()>& done,
                             std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    loop.runPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Like runMainLoopUntil, but runs one main-loop task at a time and checks
// `done` after each, so that it sees the state between any two tasks.
inline bool runMainLoopTaskByTaskUntil(MainLoop& loop, const std::function<bool()>& done,
                                       std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    loop.context().restart();
    if (loop.context().poll_one() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Points the catalogue_url setting of `settings` (its file) at `url`; empty
// counts as no server. Each test home has a settings file of its own.
class CatalogueUrl {
 public:
  CatalogueUrl(Settings& settings, const std::string& url) {
    EXPECT_TRUE(settings.set(kSettingCatalogueUrl, url).ok());
  }
};

}  // namespace tessavo::testing
