/*
 * Works out the per-user base folders and answers questions about them. fromEnvironment and under
 * build a Folders value; the free functions read the installed one through inForce, and an absent
 * base stays absent in what is derived from it.
 */
#include "platform/folders.h"

#include <cstdlib>

#include "platform/shared_instance.h"

namespace tessavo {
namespace {

// Reads an absolute folder from `variable`, else $HOME joined with `fallback`.
std::optional<std::string> xdgFolder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // A relative or empty value counts as unset and falls through to $HOME. Trailing slashes are
  // dropped, so "/data//" becomes "/data", while "/" stays.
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

// The installed folders; none without.
Folders inForce() {
  // Looked up on each call and returned as a copy, so callers hold no reference into the installed
  // object.
  if (const Folders* installed = SharedInstance<const Folders>::current()) return *installed;
  return Folders{};
}

}  // namespace

Folders Folders::fromEnvironment() {
  return Folders{xdgFolder("XDG_DATA_HOME", ".local/share"), xdgFolder("XDG_CONFIG_HOME", ".config")};
}

Folders Folders::under(const std::string& root) { return Folders{root + "/share", root + "/config"}; }

std::optional<std::string> applicationSupportDirectory() { return inForce().applicationSupport; }

std::optional<std::string> productDataFolder() { return productDataFolderIn(inForce()); }

std::optional<std::string> productDataFolderIn(const Folders& folders) {
  const auto& base = folders.applicationSupport;
  if (!base) return std::nullopt;
  return *base + "/" + kProductFolderName + "/" + kDataFolderName;
}

std::optional<std::string> userConfigDirectory() { return inForce().config; }

}  // namespace tessavo
