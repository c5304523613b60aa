// Shared modules loaded on first use.
//
// Parts of the service that pull in large libraries (the GTK dialogs, the
// CUPS client, libcurl) are built as small shared modules next to the
// program, so that a service that never prints or downloads does not pay for
// mapping and relocating those libraries. A module is looked for in the
// folder of the running program (/proc/self/exe), then in the build folder
// the program came from (test programs live below it). Loaded modules stay
// loaded for the life of the process. Any thread.
#pragma once

#include <string>

namespace tessavo {

// Loads the module `fileName` ("libtessavo_gtk_panels.so") and returns the
// address of its symbol `entry`, or null when either is missing; then
// `error` says why. The search is done once per module and its outcome kept.
void* programModuleEntry(const char* fileName, const char* entry, std::string& error);

}  // namespace tessavo
