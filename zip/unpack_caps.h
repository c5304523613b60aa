// The caps of one unpacking (zip/zip_unpacker.h), as they are checked while
// an archive is unpacked.
//
// UnpackCaps checks the entry list against the limits before anything is
// written (the entry count, each file's ratio, the total bytes listed and the
// free space left), then the bytes as they are written, by several threads at
// once. The first cap hit is logged ("unzip: ... is over a limit: ...;
// nothing of it is kept") and stops the unpacking: every later check fails
// without a log line of its own, and stopped() says so. Removing what was
// written is the unpacker's. All members may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "zip/zip_reader.h"
#include "zip/zip_unpacker.h"

namespace tessavo {

class UnpackCaps {
 public:
  // The free space is checked again after this many bytes written.
  static constexpr std::uint64_t kFreeSpaceCheckBytes = 16ULL << 20;

  // The caps `limits` of unpacking `archive` (its name, for the log line)
  // into the folder whose real path is `root`. Requires limits.maxRatio > 0.
  UnpackCaps(const UnpackLimits& limits, std::string archive, std::string root);

  // The entry list, before anything is written. countEntry() is called for
  // every entry and listFile() for every file entry, then listDone(); each
  // returns false (logged) once the list is over a cap.
  bool countEntry() EXCLUDES(mutex_);
  bool listFile(const ZipEntry& entry) EXCLUDES(mutex_);
  bool listDone() EXCLUDES(mutex_);

  // The bytes of `entry` as it is written: `produced` of its bytes so far,
  // `piece` of them new. kOverLimit when this or another entry hit a cap
  // (logged once), absent while all is within them.
  std::optional<UnpackOutcome> checkWritten(const ZipEntry& entry, std::uint64_t produced, std::uint64_t piece)
      EXCLUDES(mutex_);
  // An entry of `bytes` was put in place: they count towards the total.
  void putInPlace(std::uint64_t bytes) EXCLUDES(mutex_);

  // True once a cap was hit.
  bool stopped() const EXCLUDES(mutex_);

 private:
  // Stops the unpacking and logs that the archive is over a cap (`why`),
  // unless it had already stopped.
  void stop(const std::string& why) EXCLUDES(mutex_);
  std::string ratioText(const ZipEntry& entry, std::uint64_t size) const;
  std::string totalText() const;
  std::string freeSpaceText() const;

  const UnpackLimits limits_;
  const std::string archive_;
  const std::string root_;
  mutable Mutex mutex_;  // guards the fields below
  bool stopped_ GUARDED_BY(mutex_) = false;
  std::uint64_t listedEntries_ GUARDED_BY(mutex_) = 0;
  std::uint64_t listedBytes_ GUARDED_BY(mutex_) = 0;   // of the file entries listed
  std::uint64_t archiveBytes_ GUARDED_BY(mutex_) = 0;  // of the entries put in place
  std::uint64_t writtenBytes_ GUARDED_BY(mutex_) = 0;  // written so far, entries being written among them
  std::uint64_t nextFreeSpaceCheck_ GUARDED_BY(mutex_) = kFreeSpaceCheckBytes;
};

}  // namespace tessavo
