// Test helpers of the sync tests: a temporary overlay catalogue, the main
// loop driven from the test thread, and the catalogue URL setting.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/main_loop.h"

namespace tessavo::testing {

// Runs main-loop work on the calling thread until `done` holds or `timeout`
// passes; returns whether `done` held.
inline bool runMainLoopUntil(const std::function<bool()>& done,
                             std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MainLoop::shared().runPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Writes `bytes` at `root`/`rel`, creating folders.
inline void writeFile(const std::string& root, const std::string& rel, const std::string& bytes) {
  std::filesystem::path p = std::filesystem::path(root) / rel;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Points the catalogue_url setting (its environment variable) at `url`
// for the scope; empty unsets it.
class CatalogueUrl {
 public:
  explicit CatalogueUrl(const std::string& url) {
    if (url.empty()) {
      ::unsetenv("TESSAVO_CATALOGUE_URL");
    } else {
      ::setenv("TESSAVO_CATALOGUE_URL", url.c_str(), 1);
    }
  }
  ~CatalogueUrl() { ::unsetenv("TESSAVO_CATALOGUE_URL"); }
};

}  // namespace tessavo::testing
