// Shared modules loaded on first use.
//
// Parts of the service that pull in large libraries (the GTK dialogs, the
// CUPS client, libcurl) are built as small shared modules next to the
// program, so that a service that never prints or downloads does not pay for
// mapping and relocating those libraries. A module is looked for relative to
// the running program (/proc/self/exe, never the current folder): first in
// the install folder of the modules (../lib/tessavo-service from /usr/bin),
// then in the program's own folder (the build folder), then, for programs
// that run from below the build folder (the tests), in the build folder.
// Loaded modules stay loaded for the life of the process. Any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/status.h"

namespace tessavo {

// Loads the module `fileName` ("libtessavo_gtk_panels.so") and returns the
// address of its symbol `entry` (never null). Otherwise the Status says why:
// not found when the module is not in any of the folders or has no such
// symbol, an I/O error when it is there but cannot be loaded. The search is
// done once per module and its outcome kept.
Result<void*> programModuleEntry(const char* fileName, const char* entry);

// The folders searched, in order, for a program in the absolute folder
// `programFolder`: `installedRelative` taken from it (when not empty), the
// folder itself, and `buildFolder` when the program lies below it.
std::vector<std::filesystem::path> programModuleFolders(const std::filesystem::path& programFolder,
                                                        const std::filesystem::path& installedRelative,
                                                        const std::filesystem::path& buildFolder);

}  // namespace tessavo
