// The service's command line.
//
// With no argument the service runs. `--version` prints the version,
// `--help` what the service is, where it keeps its data and settings for the
// current user (`folders`), and the settings table (from the README's Configuration
// section, built in). Anything else is a usage error.
#pragma once

#include <cstdio>
#include <optional>

#include "platform/folders.h"

namespace tessavo {

// Exit status of a usage error (unknown option).
inline constexpr int kExitUsage = 2;

// Handles the arguments of main. Returns the exit status when the process is
// done (help, version, usage error: written to `out` or `err`), or nothing
// when the service is to run.
std::optional<int> handleCommandLine(int argc, const char* const* argv, const Folders& folders, std::FILE* out,
                                     std::FILE* err);

}  // namespace tessavo
