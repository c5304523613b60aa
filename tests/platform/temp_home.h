// Test fixture helper: a test's own service context on a temporary home.
//
// TempHome creates a fresh temporary folder, makes the folders below it
// (root/share, root/config), which a test hands to the objects it makes, and
// owns a settings store on them and a main loop, until destruction, which also
// removes the folder. The process environment is left alone: a child process
// (the service binary) is given childEnvironment().
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/folders.h"
#include "platform/main_loop.h"
#include "platform/settings.h"

namespace tessavo::testing {

class TempHome {
 public:
  TempHome()
      : root_(makeRoot()), folders_(Folders::under(root_)), settings_(folders_, Environment{}) {}
  ~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& root() const { return root_; }
  const Folders& folders() const { return folders_; }
  // The product data folder below this home (not created).
  std::string dataFolder() const { return *productDataFolderIn(folders_); }
  Settings& settings() { return settings_; }
  MainLoop& mainLoop() { return mainLoop_; }
  // Runs `task` on this home's main loop, with whatever work is queued
  // before it, and returns once it has run.
  void runOnMainLoop(std::function<void()> task) {
    mainLoop_.post(std::move(task));
    mainLoop_.runPending();
  }

  // This process's environment with HOME, XDG_DATA_HOME and XDG_CONFIG_HOME
  // pointing into this home, without a display and without the service's
  // own variables (TESSAVO_...), as "NAME=value" texts.
  std::vector<std::string> childEnvironment() const {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      if (text.starts_with("HOME=") || text.starts_with("XDG_DATA_HOME=") || text.starts_with("XDG_CONFIG_HOME=") ||
          text.starts_with("DISPLAY=") || text.starts_with("WAYLAND_DISPLAY=") || text.starts_with("TESSAVO_"))
        continue;
      environment.push_back(text);
    }
    environment.push_back("HOME=" + root_);
    environment.push_back("XDG_DATA_HOME=" + *folders_.applicationSupport);
    environment.push_back("XDG_CONFIG_HOME=" + *folders_.config);
    return environment;
  }

 private:
  static std::string makeRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessavo-home-XXXXXX").string();
    return ::mkdtemp(pattern.data());
  }

  std::string root_;
  const Folders folders_;
  Settings settings_;
  MainLoop mainLoop_;
};

}  // namespace tessavo::testing
