// Test fixture helper: a temporary home with XDG folders pointed into it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tessavo::testing {

// Creates a fresh temporary folder, points HOME, XDG_DATA_HOME and
// XDG_CONFIG_HOME into it, and removes it (restoring nothing) on destruction.
class TempHome {
 public:
  TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessavo-home-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ + "/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
  }
  ~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

}  // namespace tessavo::testing
