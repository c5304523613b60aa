// Per-user folders of the service.
//
// The application-support directory is $XDG_DATA_HOME, else $HOME/.local/share;
// the configuration directory $XDG_CONFIG_HOME, else $HOME/.config. The
// product data folder, where every file of the service lies, is the former
// joined with "Vantrelo.Tessavo.V3/data". They come from the environment
// main() read at start-up (Folders::fromEnvironment), and its ServiceContext
// hands them to the objects that use them when they are made; a test makes
// folders of its own. Pure functions, callable from any thread.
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

// The product data folder of `folders`: its application-support directory
// joined with Vantrelo.Tessavo.V3/data; absent without that directory.
std::optional<std::string> productDataFolderIn(const Folders& folders);

}  // namespace tessavo
