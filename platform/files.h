// Whole-file reads and atomic writes.
//
// Callable from any thread. Failures are reported through the result, never
// by exceptions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace tessavo {

// Reads the whole file at `path`. Absent when it cannot be opened or read.
std::optional<std::string> readWholeFile(const std::string& path);

// Writes all of `bytes` to the open descriptor `fd`, going on after short
// writes and interrupted calls. When a write fails, an I/O error whose
// message is the system's reason (as strerror gives it).
Status writeAll(int fd, std::string_view bytes);

// Writes `bytes` to `path` atomically: the data goes to a temporary file in
// the same folder, is flushed to disk, then renamed over `path`. On failure
// the temporary file is removed and any earlier file at `path` is untouched,
// and the Status names `path`, the step that failed (create temporary file,
// set file mode, write, fsync, close, rename) and the system's reason.
Status writeFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace tessavo
