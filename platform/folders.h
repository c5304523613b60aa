// Per-user folders of the service.
//
// The application-support directory is $XDG_DATA_HOME, else $HOME/.local/share.
// The product data folder, where every file of the service lies, is that
// directory joined with "Vantrelo.Tessavo.V3/data". Callable from any thread;
// the environment is read on every call.
#pragma once

#include <optional>
#include <string>

namespace tessavo {

// Name of the product's folder under the application-support and config directories.
inline constexpr const char* kProductFolderName = "Vantrelo.Tessavo.V3";
// Name of the data folder inside the product folder.
inline constexpr const char* kDataFolderName = "data";

// The per-user application-support directory, without a trailing "/".
// Absent when neither $XDG_DATA_HOME nor $HOME is set.
std::optional<std::string> applicationSupportDirectory();

// The product data folder: applicationSupportDirectory()/Vantrelo.Tessavo.V3/data.
std::optional<std::string> productDataFolder();

// The per-user configuration directory: $XDG_CONFIG_HOME, else $HOME/.config.
std::optional<std::string> userConfigDirectory();

}  // namespace tessavo
