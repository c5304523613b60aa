// Free space on disk, and the floor of free space the data folder's disk keeps.
//
// Whatever fills the product data folder (a catalogue update, material
// unpacking) stops before the free space of its disk would fall under the
// floor: the setting min_free_mib (kDefaultMinFreeMib), so that the disk
// never fills up in the middle of a database statement or a file, and other
// programs keep room. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/settings.h"

namespace tessavo {

// The setting min_free_mib: 256 MiB unless set; at most what fits in bytes.
inline constexpr std::uint64_t kDefaultMinFreeMib = 256;
inline constexpr NumberSetting kMinFreeMib{"min_free_mib", kDefaultMinFreeMib, UINT64_MAX >> 20};

// Bytes an unprivileged program may still write on the file system holding
// `path`; absent when unknown (the path does not exist, statvfs fails).
std::optional<std::uint64_t> freeDiskBytes(const std::string& path);

// The floor in bytes: min_free_mib of `settings` (Settings::number).
std::uint64_t minFreeBytes(const Settings& settings);

}  // namespace tessavo
