// Per-user folders of the service.
//
// The application-support directory is $XDG_DATA_HOME, else $HOME/.local/share;
// the configuration directory $XDG_CONFIG_HOME, else $HOME/.config. The
// product data folder, where every file of the service lies, is the former
// joined with "Vantrelo.Tessavo.V3/data". They come from the environment
// main() read at start-up (Folders::fromEnvironment, installed by its ServiceContext as
// SharedInstance<const Folders>); a test installs folders of its own. The
// free functions answer from the installed folders, and with none installed
// there are none (absent). Callable from any thread.
#pragma once

#include <optional>
#include <string>

#include "platform/environment.h"

namespace tessavo {

// Name of the product's folder under the application-support and config directories.
inline constexpr const char* kProductFolderName = "Vantrelo.Tessavo.V3";
// Name of the data folder inside the product folder.
inline constexpr const char* kDataFolderName = "data";

// The two per-user base folders, each without a trailing "/"; absent when
// neither its XDG variable (an absolute path) nor $HOME is set.
struct Folders {
  std::optional<std::string> applicationSupport;
  std::optional<std::string> config;

  // Both as `environment` gives them.
  static Folders fromEnvironment(const Environment& environment);
  // Both where the XDG variables would put them below `root`: root/share and
  // root/config.
  static Folders under(const std::string& root);
};

// The per-user application-support directory, without a trailing "/".
std::optional<std::string> applicationSupportDirectory();

// The product data folder: applicationSupportDirectory()/Vantrelo.Tessavo.V3/data.
std::optional<std::string> productDataFolder();

// The product data folder of `folders`.
std::optional<std::string> productDataFolderIn(const Folders& folders);

// The per-user configuration directory.
std::optional<std::string> userConfigDirectory();

}  // namespace tessavo
