// Unpacking of downloaded zip archives: what is written where, under which caps.
//
// An archive, read by zip/zip_reader.h, is unpacked into one target folder,
// entry by entry, each entry streamed to disk through a temporary file in its
// own folder that is renamed over any file of the same name only once its
// size and CRC have been checked against the entry list, so a damaged entry
// leaves nothing half-written behind. Entries are decoded by
// zip/zip_entry_decoder.h; an entry of any other compression method, or an
// encrypted one, is refused with a log line and nothing written for it, and
// the rest go on. Names are read from the central directory and checked as
// zip/zip_entry_names.h says: entries whose
// names could lead outside the target folder (or through a symbolic link out
// of it) and symbolic-link entries are skipped with a log line; macOS
// metadata (__MACOSX/, "._" files) is left out, logged once per archive.
// Sizes and offsets set to the zip64 marker are read from the zip64 fields
// (zip/zip_fields.h); an entry whose marked values are missing is damaged.
//
// What one archive may cost is capped (UnpackLimits): its entry count, its
// total unpacked bytes, each entry's compression ratio and the disk space it
// leaves free. The entry list is checked against them before anything is
// written, and the bytes as they are written; an archive over any of them
// writes nothing or has what it wrote removed, the files it replaced put
// back. Temporary files that an unpacking killed mid-entry left in a folder
// it writes to are removed; nothing else in the target folder is removed.
// Synchronous; callable from any thread, one archive per call. File entries are written a few at a time on
// worker threads of the call; each file ends as the last entry of its name in
// the list leaves it, and the outcome is that of the first failing entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/disk_space.h"
#include "platform/settings.h"
#include "zip/zip_entry_names.h"

namespace tessavo {

// What became of one archive.
enum class UnpackOutcome {
  kUnpacked,      // every entry was written or deliberately skipped
  kNotAnArchive,  // the file is missing or is no zip archive
  kDamaged,       // an entry failed its size or CRC check, was encrypted or could not be read
  kWriteFailed,   // a folder or file could not be created or written
  kUnsupported,   // an entry's compression method cannot be unpacked
  kOverLimit,     // the archive is over a cap of UnpackLimits; nothing of it is kept
};

// Result of unpackArchive: the outcome and what was done.
struct UnpackReport {
  UnpackOutcome outcome = UnpackOutcome::kNotAnArchive;
  std::size_t filesWritten = 0;        // regular files renamed into place (and kept)
  std::size_t entriesSkipped = 0;      // unsafe names and symbolic links
  std::size_t macMetadataLeftOut = 0;  // __MACOSX/ and "._" entries
  bool ok() const { return outcome == UnpackOutcome::kUnpacked; }
};

// Defaults of the settings unpack_max_bytes and unpack_max_entries.
inline constexpr std::uint64_t kDefaultUnpackMaxBytes = 2ULL << 30;  // 2 GiB
inline constexpr std::uint64_t kDefaultUnpackMaxEntries = 10000;
inline constexpr const char* kSettingUnpackMaxBytes = "unpack_max_bytes";
inline constexpr const char* kSettingUnpackMaxEntries = "unpack_max_entries";
inline constexpr NumberSetting kUnpackMaxBytes{kSettingUnpackMaxBytes, kDefaultUnpackMaxBytes, kNoSettingCeiling};
inline constexpr NumberSetting kUnpackMaxEntries{kSettingUnpackMaxEntries, kDefaultUnpackMaxEntries, kNoSettingCeiling};
// An entry may unpack to at most this many times its compressed size ...
inline constexpr std::uint64_t kUnpackMaxRatio = 200;
// ... once it is larger than this (small files of one repeated byte are fine).
inline constexpr std::uint64_t kUnpackRatioFromBytes = 32ULL << 20;  // 32 MiB
// Unpacking stops before the free space of the target's disk falls under
// this (the setting min_free_mib, platform/disk_space.h).
inline constexpr std::uint64_t kUnpackMinFreeBytes = kDefaultMinFreeMib << 20;

// The caps of one unpacking.
struct UnpackLimits {
  std::uint64_t maxTotalBytes = kDefaultUnpackMaxBytes;
  std::uint64_t maxEntries = kDefaultUnpackMaxEntries;  // every entry counts, skipped ones too
  std::uint64_t maxRatio = kUnpackMaxRatio;
  std::uint64_t ratioFromBytes = kUnpackRatioFromBytes;
  std::uint64_t minFreeBytes = kUnpackMinFreeBytes;
  // The defaults with the settings unpack_max_bytes, unpack_max_entries and min_free_mib applied.
  static UnpackLimits fromSettings(const Settings& settings);
};

// Unpacks the archive at `archivePath` into `targetFolder` (created when
// missing), overwriting files of the same names. The archive itself is left
// in place; deleting it is the caller's choice. Goes on past a damaged or
// unsupported entry so that the sound entries still arrive, but then reports
// kDamaged or kUnsupported; stops at once when over a cap (kOverLimit).
UnpackReport unpackArchive(const std::string& archivePath, const std::string& targetFolder, const UnpackLimits& limits);
// The same with the default limits.
UnpackReport unpackArchive(const std::string& archivePath, const std::string& targetFolder);

// Short text for an outcome, for log lines.
const char* unpackOutcomeText(UnpackOutcome outcome);

}  // namespace tessavo
