#include "platform/folders.h"

#include <cstdlib>

namespace tessavo {
namespace {

// Reads an absolute folder from `variable`, else $HOME joined with `fallback`.
std::optional<std::string> xdgFolder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') {
    std::string folder(value);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return std::nullopt;
  std::string folder(home);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/" + fallback;
}

}  // namespace

std::optional<std::string> applicationSupportDirectory() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }

std::optional<std::string> productDataFolder() {
  auto base = applicationSupportDirectory();
  if (!base) return std::nullopt;
  return *base + "/" + kProductFolderName + "/" + kDataFolderName;
}

std::optional<std::string> userConfigDirectory() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }

}  // namespace tessavo
