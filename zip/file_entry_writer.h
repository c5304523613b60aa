// Writing the file entries of an archive being unpacked (zip/zip_unpacker.h):
// each through a temporary file, a batch of them at a time on worker threads.
//
// An entry's bytes are streamed into a temporary file in the folder of its
// target, checked against the caps (zip/unpack_caps.h) as they come, and the
// file renamed over the target only once the whole entry has arrived with its
// listed size and CRC; an entry that fails or is stopped leaves no file behind
// and the target as it was. The file an entry replaces may be kept aside
// under a temporary name, for the unpacking to put back or drop once it knows
// whether the archive is kept. A FileEntryBatch gathers entries and writes them
// side by side on its pool's threads and the caller's; which entries may share
// a batch (not two of one file) is the caller's to decide. Failures are
// logged here and set the entry's outcome. A batch is used from one thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/worker_pool.h"
#include "zip/unpack_caps.h"
#include "zip/zip_reader.h"
#include "zip/zip_unpacker.h"

namespace tessavo {

// A file entry to be written, and what became of it.
struct PendingFile {
  ZipEntry record;
  std::string target;                  // the path it is put at
  std::string key;                     // the target's real path
  std::string folder;                  // the target's folder, which exists
  std::size_t index = 0;               // its place in the list
  std::unique_ptr<ZipEntryData> data;  // opened on `record`
  UnpackOutcome outcome = UnpackOutcome::kUnpacked;
  bool written = false;  // put in place
  std::string earlier;   // where the file it replaced is kept aside; empty when none is
};

// A file put in place, and where the file it replaced is kept aside.
struct PlacedFile {
  std::string target;
  std::string earlier;  // empty when none is
};

// Writes `file` through a temporary file into place, under `caps`, and sets
// its outcome; a file that was at its target before is kept aside (linked to
// a temporary name in its folder, `earlier`). May run on any thread when its
// data readsOnAnyThread().
void writeFileEntry(PendingFile& file, UnpackCaps& caps);

// Puts the file that `file` replaced back at its target, or removes the
// target when none was kept aside.
void undoPlacedFile(const PlacedFile& file);
// Removes the replaced file kept aside for `file`, if any.
void dropEarlier(const PlacedFile& file);

// Removes the temporary files that an unpacking killed mid-entry left in
// `folder` (only regular files named exactly like ours; links are left alone).
void removeStaleTemporaries(const std::string& folder);

class FileEntryBatch {
 public:
  // Entries written side by side (the caller's thread among them), and the
  // most one batch gathers.
  static constexpr unsigned kThreads = 4;
  static constexpr std::size_t kMaxEntries = 32;

  explicit FileEntryBatch(UnpackCaps& caps) : caps_(caps) {}

  // True when a gathered entry is put at `key` (the target's real path).
  bool holds(const std::string& key) const { return keys_.count(key) != 0; }
  // Gathers `file`, whose data readsOnAnyThread(); true when the batch is
  // now full. Requires !holds(file->key).
  bool add(std::unique_ptr<PendingFile> file);
  // Writes the gathered entries side by side, then hands each to `done`, in
  // the order they were gathered, and empties the batch.
  void write(const std::function<void(const PendingFile&)>& done);

 private:
  UnpackCaps& caps_;
  std::vector<std::unique_ptr<PendingFile>> pending_;
  std::set<std::string> keys_;
  WorkerPool pool_{"tessavo-unzip", kThreads - 1};
};

}  // namespace tessavo
