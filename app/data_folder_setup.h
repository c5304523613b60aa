// Start-up creation of the product data folder.
//
// The installer's job on other platforms: the folder is made here when it is
// missing, and a log line says so. The database layer never creates folders.
#pragma once

#include "platform/folders.h"

namespace tessavo {

// Creates the product data folder of `folders` (with its parents) when
// missing. Returns false, with a log line, when there is no home directory or
// creation fails.
bool ensureProductDataFolder(const Folders& folders);

}  // namespace tessavo
