#include "platform/folders.h"

namespace tessavo {
namespace {

// Reads an absolute folder from `variable`, else $HOME joined with `fallback`.
std::optional<std::string> xdgFolder(const Environment& environment, const char* variable, const char* fallback) {
  const auto value = environment.get(variable);
  if (value && value->starts_with('/')) {
    std::string folder(*value);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  const auto home = environment.get("HOME");
  if (!home || home->empty()) return std::nullopt;
  std::string folder(*home);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/" + fallback;
}

}  // namespace

Folders Folders::fromEnvironment(const Environment& environment) {
  return Folders{xdgFolder(environment, "XDG_DATA_HOME", ".local/share"),
                 xdgFolder(environment, "XDG_CONFIG_HOME", ".config")};
}

Folders Folders::under(const std::string& root) { return Folders{root + "/share", root + "/config"}; }

std::optional<std::string> productDataFolderIn(const Folders& folders) {
  const auto& base = folders.applicationSupport;
  if (!base) return std::nullopt;
  return *base + "/" + kProductFolderName + "/" + kDataFolderName;
}

}  // namespace tessavo
