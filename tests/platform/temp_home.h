// Test fixture helper: a temporary home with the service's folders in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/folders.h"
#include "platform/shared_instance.h"

namespace tessavo::testing {

// Creates a fresh temporary folder and installs the folders below it
// (root/share, root/config) as the ones in force for this process, until
// destruction, which also removes the folder. HOME, XDG_DATA_HOME and
// XDG_CONFIG_HOME are pointed into it as well, for child processes (the
// service binary, scripts) that read them at their start.
class TempHome {
 public:
  TempHome() : root_(makeRoot()), folders_(Folders::under(root_)), inForce_(folders_) {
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
  static std::string makeRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessavo-home-XXXXXX").string();
    return ::mkdtemp(pattern.data());
  }

  std::string root_;
  const Folders folders_;
  SharedInstance<const Folders> inForce_;
};

}  // namespace tessavo::testing
