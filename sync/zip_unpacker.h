// Unpacking of downloaded zip archives (minizip).
//
// An archive is unpacked into one target folder, entry by entry, each entry
// streamed to disk through a temporary file in its own folder that is renamed
// over any file of the same name only once minizip has checked the entry's
// CRC, so a damaged entry leaves nothing half-written behind. Entry names are
// taken as UTF-8 whatever the archive's flag says. Entries that could write
// outside the target folder (absolute names, "..", "\\", ":", a path through a
// symbolic link leading out) and symbolic-link entries are skipped with a log
// line. Temporary files that an unpacking killed mid-entry left in a folder
// it writes to are removed; nothing else in the target folder is removed. Synchronous; callable
// from any thread, one archive per call.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessavo {

// What became of one archive.
enum class UnpackOutcome {
  kUnpacked,      // every entry was written or deliberately skipped
  kNotAnArchive,  // the file is missing or is no zip archive
  kDamaged,       // an entry failed its CRC check or could not be read
  kWriteFailed,   // a folder or file could not be created or written
};

// Result of unpackArchive: the outcome and what was done.
struct UnpackReport {
  UnpackOutcome outcome = UnpackOutcome::kNotAnArchive;
  std::size_t filesWritten = 0;    // regular files renamed into place
  std::size_t entriesSkipped = 0;  // unsafe names and symbolic links
  bool ok() const { return outcome == UnpackOutcome::kUnpacked; }
};

// Read buffer of one entry; the only memory that grows with nothing but this constant.
inline constexpr std::size_t kUnpackBufferBytes = 256 * 1024;

// Unpacks the archive at `archivePath` into `targetFolder` (created when
// missing), overwriting files of the same names. The archive itself is left
// in place; deleting it is the caller's choice. Goes on past a damaged entry
// so that the sound entries still arrive, but then reports kDamaged.
UnpackReport unpackArchive(const std::string& archivePath, const std::string& targetFolder);

// True when an entry name may be joined to a target folder: not empty, not
// absolute, and free of "\\", ":", NUL and any ".." component.
bool isSafeEntryName(std::string_view name);

// Short text for an outcome, for log lines.
const char* unpackOutcomeText(UnpackOutcome outcome);

}  // namespace tessavo
