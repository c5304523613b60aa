#include "zip/zip_unpacker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <map>
#include <set>
#include <vector>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/mutex.h"
#include "platform/settings.h"
#include "platform/thread_annotations.h"
#include "platform/worker_pool.h"
#include "zip/zip_entry_decoder.h"
#include "zip/zip_reader.h"

namespace tessavo {
namespace {

namespace fs = std::filesystem;

// Mode of unpacked files (the temporary file starts as 0600).
constexpr mode_t kUnpackedFileMode = 0644;
// The free space is checked again after this many bytes written.
constexpr std::uint64_t kFreeSpaceCheckBytes = 16ULL << 20;
// File entries are written this many side by side (the caller's thread among
// them), gathered in batches of at most this many entries.
constexpr unsigned kUnpackThreads = 4;
constexpr std::size_t kBatchEntries = 32;
// Prefix of the temporary file an entry is streamed into (mkstemp adds 6 characters).
constexpr const char* kTempPrefix = "/.tessavo-unzip-";
constexpr std::string_view kTempName = ".tessavo-unzip-";
constexpr size_t kTempSuffixLength = 6;

// Removes temporary files that an unpacking killed mid-entry left in
// `folder` (only regular files named exactly like ours; links are left alone).
void removeStaleTemporaries(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != kTempName.size() + kTempSuffixLength || name.compare(0, kTempName.size(), kTempName) != 0) {
      continue;
    }
    std::error_code statusError;
    if (!fs::is_regular_file(it->symlink_status(statusError)) || statusError) continue;
    std::error_code removeError;
    if (fs::remove(it->path(), removeError))
      logFormat("unzip: removed \"%s\" left by an earlier unpacking", name.c_str());
  }
}

// A temporary file beside its final place; removed unless committed.
class TempFile {
 public:
  explicit TempFile(const std::string& folder) : path_(folder + kTempPrefix + "XXXXXX") {
    fd_ = ::mkstemp(path_.data());
    if (fd_ < 0) path_.clear();
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  bool isOpen() const { return fd_ >= 0; }
  bool write(const char* data, size_t size) { return writeAll(fd_, std::string_view(data, size)); }
  bool finishWriting() {
    bool ok = ::fchmod(fd_, kUnpackedFileMode) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    return ok;
  }
  // Renames the file over `target`; on success the file is no longer ours.
  bool commit(const std::string& target) {
    if (std::rename(path_.c_str(), target.c_str()) != 0) return false;
    path_.clear();
    return true;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

bool isWithin(const std::string& canonicalPath, const std::string& canonicalRoot) {
  if (canonicalPath == canonicalRoot) return true;
  return canonicalPath.size() > canonicalRoot.size() &&
         canonicalPath.compare(0, canonicalRoot.size(), canonicalRoot) == 0 &&
         canonicalPath[canonicalRoot.size()] == '/';
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// More than `ratio` times `compressed` bytes?
bool isOverRatio(std::uint64_t bytes, std::uint64_t compressed, std::uint64_t ratio) {
  return bytes / ratio > compressed;
}

// What an entry of the list is, as far as unpacking goes.
enum class EntryKind { kMacMetadata, kUnsafeName, kSymlink, kFolder, kNoFileName, kEncrypted, kUnsupported, kFile };

// One entry of the list: its record and its kind.
struct Entry {
  ZipEntry record;
  EntryKind kind = EntryKind::kFile;
  fs::path relative;  // the name without a trailing "/", normalised
};

EntryKind classify(const Entry& entry) {
  const std::string& name = entry.record.name;
  if (isMacMetadataName(name)) return EntryKind::kMacMetadata;
  if (!isSafeEntryName(name)) return EntryKind::kUnsafeName;
  if (entry.record.symlink) return EntryKind::kSymlink;
  if (name.back() == '/') return EntryKind::kFolder;
  if (!entry.relative.has_filename() || entry.relative.filename() == "." || entry.relative.filename() == "..") {
    return EntryKind::kNoFileName;
  }
  if (entry.record.encrypted) return EntryKind::kEncrypted;
  const unsigned long method = entry.record.method;
  if (method > UINT16_MAX || !isDecodableMethod(static_cast<unsigned>(method))) return EntryKind::kUnsupported;
  return EntryKind::kFile;
}

// The archive's current entry as the unpacking sees it; absent when its record cannot be read.
std::optional<Entry> readEntry(ZipArchive& archive) {
  std::optional<ZipEntry> record = archive.entry();
  if (!record) return std::nullopt;
  Entry entry;
  entry.record = std::move(*record);
  const std::string& name = entry.record.name;
  if (!name.empty()) {
    const bool isFolder = name.back() == '/';
    entry.relative = fs::path(isFolder ? name.substr(0, name.size() - 1) : name).lexically_normal();
  }
  entry.kind = classify(entry);
  return entry;
}

// A file entry gathered to be written with the others of its batch.
struct PendingFile {
  Entry entry;
  std::string target;
  std::string folder;
  std::size_t index = 0;  // its place in the list
  std::unique_ptr<ZipEntryData> data;
  UnpackOutcome outcome = UnpackOutcome::kUnpacked;
  bool written = false;  // put in place
};

// One archive being unpacked. The list is walked on the caller's thread,
// which makes the folders; file entries are gathered and written in batches
// by a worker pool. A batch is written before a new folder is made, before
// an entry whose data needs the walk, and before a second entry for the same
// file, so each file ends as the last entry of its name leaves it.
class Unpacker {
 public:
  Unpacker(ZipArchive& zip, std::string archivePath, std::string canonicalRoot, const UnpackLimits& limits)
      : zip_(zip), archive_(std::move(archivePath)), root_(std::move(canonicalRoot)), limits_(limits) {}

  UnpackReport run() {
    UnpackReport report;
    report.outcome = UnpackOutcome::kUnpacked;
    if (!checkList()) {
      report.outcome = UnpackOutcome::kOverLimit;
      return report;
    }
    for (bool more = zip_.first(); more && !stopped(); more = zip_.next()) {
      const std::size_t index = outcomes_.size();
      outcomes_.push_back(UnpackOutcome::kUnpacked);
      const UnpackOutcome entry = unpackCurrent(report, index);
      if (entry != UnpackOutcome::kUnpacked) outcomes_[index] = entry;
    }
    writeBatch(report);
    if (stopped()) {
      removeWritten(report);
      report.outcome = UnpackOutcome::kOverLimit;
      return report;
    }
    for (const UnpackOutcome entry : outcomes_) {
      if (entry != UnpackOutcome::kUnpacked) {
        report.outcome = entry;
        break;
      }
    }
    if (zip_.listError() != 0) {
      logFormat("unzip: the entry list breaks off (err=%d)", zip_.listError());
      if (report.outcome == UnpackOutcome::kUnpacked) report.outcome = UnpackOutcome::kDamaged;
    }
    if (report.macMetadataLeftOut > 0) {
      logFormat("unzip: left out %zu macOS metadata entries (__MACOSX/, ._ files) of \"%s\"", report.macMetadataLeftOut,
                archive_.c_str());
    }
    return report;
  }

 private:
  bool stopped() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return stopped_;
  }

  // Logs that the archive is over a cap; run() then removes what it wrote.
  UnpackOutcome overLimit(const std::string& why) {
    logFormat("unzip: \"%s\" is over a limit: %s; nothing of it is kept", archive_.c_str(), why.c_str());
    return UnpackOutcome::kOverLimit;
  }

  // The caps against the entry list, before anything is written: false (logged) when over one.
  bool checkList() {
    std::uint64_t entries = 0;
    std::uint64_t total = 0;
    for (bool more = zip_.first(); more; more = zip_.next()) {
      if (++entries > limits_.maxEntries) {
        overLimit("it holds more than " + std::to_string(limits_.maxEntries) + " entries (" + kSettingUnpackMaxEntries +
                  ")");
        return false;
      }
      const std::optional<Entry> entry = readEntry(zip_);
      if (!entry) continue;  // counted above; reported by the unpacking itself
      if (entry->kind != EntryKind::kFile) continue;
      const std::uint64_t size = entry->record.uncompressedSize;
      if (size > limits_.ratioFromBytes && isOverRatio(size, entry->record.compressedSize, limits_.maxRatio)) {
        overLimit(ratioText(entry->record, size));
        return false;
      }
      total = saturatingAdd(total, size);
      if (total > limits_.maxTotalBytes) {
        overLimit(totalText());
        return false;
      }
    }
    const auto free = freeDiskBytes(root_);
    if (free && *free < saturatingAdd(limits_.minFreeBytes, total)) {
      overLimit(freeSpaceText());
      return false;
    }
    return true;
  }

  std::string ratioText(const ZipEntry& entry, std::uint64_t size) const {
    return "entry \"" + entry.name + "\" unpacks to " + std::to_string(size) + " bytes from " +
           std::to_string(entry.compressedSize) + ", more than " + std::to_string(limits_.maxRatio) + " times";
  }
  std::string totalText() const {
    return "it unpacks to more than " + std::to_string(limits_.maxTotalBytes) + " bytes (" + kSettingUnpackMaxBytes +
           ")";
  }
  std::string freeSpaceText() const {
    return "it would leave less than " + std::to_string(limits_.minFreeBytes >> 20) + " MiB free on the disk";
  }

  UnpackOutcome skip(UnpackReport& report, const std::string& name, const char* why) {
    logFormat("unzip: skipped entry \"%s\" (%s)", name.c_str(), why);
    ++report.entriesSkipped;
    return UnpackOutcome::kUnpacked;
  }

  UnpackOutcome unpackCurrent(UnpackReport& report, std::size_t index) {
    std::optional<Entry> read = readEntry(zip_);
    if (!read) {
      logLine("unzip: an entry header cannot be read");
      return UnpackOutcome::kDamaged;
    }
    const Entry& entry = *read;
    const std::string& name = entry.record.name;
    switch (entry.kind) {
      case EntryKind::kMacMetadata:
        ++report.macMetadataLeftOut;
        return UnpackOutcome::kUnpacked;
      case EntryKind::kUnsafeName:
        return skip(report, name, "its name leads outside the folder");
      case EntryKind::kSymlink:
        return skip(report, name, "symbolic link");
      case EntryKind::kFolder:
        return folderOutcome(readyFolder((fs::path(root_) / entry.relative).lexically_normal().string(), report),
                             report, name);
      case EntryKind::kNoFileName:
        return skip(report, name, "no file name");
      case EntryKind::kEncrypted:
        logFormat("unzip: entry \"%s\" is encrypted and cannot be unpacked", name.c_str());
        return UnpackOutcome::kDamaged;
      case EntryKind::kUnsupported:
        logFormat("unzip: entry \"%s\" uses compression method %s (%lu), which cannot be unpacked; nothing written",
                  name.c_str(), compressionMethodName(static_cast<unsigned>(entry.record.method)).c_str(),
                  entry.record.method);
        return UnpackOutcome::kUnsupported;
      case EntryKind::kFile:
        break;
    }
    const fs::path target = (fs::path(root_) / entry.relative).lexically_normal();
    const std::string folder = target.parent_path().string();
    const FolderState state = readyFolder(folder, report);
    if (state != FolderState::kReady) return folderOutcome(state, report, name);
    auto file = std::make_unique<PendingFile>();
    file->entry = std::move(*read);
    file->target = target.string();
    file->folder = folder;
    file->index = index;
    return queueFile(std::move(file), checkedFolders_.at(folder) + "/" + target.filename().string(), report);
  }

  // Gathers `file` (its real name `key`) into the batch, or writes it at
  // once when its data needs the walk; the outcome of a gathered entry is
  // set when its batch is written.
  UnpackOutcome queueFile(std::unique_ptr<PendingFile> file, const std::string& key, UnpackReport& report) {
    file->data = zip_.openData(file->entry.record);
    if (!file->data) return UnpackOutcome::kDamaged;
    if (!file->data->readsOnAnyThread()) {
      writeBatch(report);
      writeEntry(*file);
      return recordWritten(*file, report);
    }
    if (queuedFiles_.count(key) != 0) writeBatch(report);
    queuedFiles_.insert(key);
    pending_.push_back(std::move(file));
    if (pending_.size() >= kBatchEntries) writeBatch(report);
    return UnpackOutcome::kUnpacked;
  }

  // Writes the gathered entries side by side and records their outcomes.
  void writeBatch(UnpackReport& report) {
    if (pending_.empty()) return;
    pool_.forEach(pending_.size(), [this](std::size_t i) {
      PendingFile& file = *pending_[i];
      try {
        writeEntry(file);
      } catch (const std::exception& e) {
        logFormat("unzip: writing \"%s\" failed: %s", file.entry.record.name.c_str(), e.what());
        file.outcome = UnpackOutcome::kWriteFailed;
      }
    });
    for (const auto& file : pending_) {
      const UnpackOutcome outcome = recordWritten(*file, report);
      if (outcome != UnpackOutcome::kUnpacked) outcomes_[file->index] = outcome;
    }
    pending_.clear();
    queuedFiles_.clear();
  }

  UnpackOutcome recordWritten(const PendingFile& file, UnpackReport& report) {
    if (file.written) {
      written_.push_back(file.target);
      ++report.filesWritten;
    }
    return file.outcome;
  }

  enum class FolderState { kReady, kOutside, kFailed };

  // ensureFolder, after writing the batch when `folder` is new: its stale
  // temporaries are removed, and a symbolic link may make it the folder of
  // gathered entries under another name.
  FolderState readyFolder(const std::string& folder, UnpackReport& report) {
    if (checkedFolders_.count(folder) != 0) return FolderState::kReady;
    writeBatch(report);
    return ensureFolder(folder);
  }

  // Creates `folder` when it resolves inside the root; remembers folders
  // already checked (with the real path of each) and those it created.
  FolderState ensureFolder(const std::string& folder) {
    if (checkedFolders_.count(folder) != 0) return FolderState::kReady;
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(folder, ec);
    if (ec || !isWithin(resolved.string(), root_)) return FolderState::kOutside;
    std::vector<fs::path> missing;
    for (fs::path p = resolved; p.string().size() > root_.size() && !fs::exists(fs::symlink_status(p, ec));
         p = p.parent_path()) {
      missing.push_back(p);
    }
    fs::create_directories(resolved, ec);
    if (ec || !fs::is_directory(resolved, ec)) return FolderState::kFailed;
    createdFolders_.insert(createdFolders_.end(), missing.begin(), missing.end());
    removeStaleTemporaries(resolved);
    checkedFolders_.emplace(folder, resolved.string());
    return FolderState::kReady;
  }

  UnpackOutcome folderOutcome(FolderState state, UnpackReport& report, const std::string& name) {
    switch (state) {
      case FolderState::kReady:
        return UnpackOutcome::kUnpacked;
      case FolderState::kOutside:
        return skip(report, name, "its folder leads outside the target");
      case FolderState::kFailed:
        break;
    }
    logFormat("unzip: cannot create the folder of \"%s\"", name.c_str());
    return UnpackOutcome::kWriteFailed;
  }

  // The caps against the bytes of the entry being written (`produced` so
  // far, `piece` of them new); once one is hit, every entry stops.
  std::optional<UnpackOutcome> checkWritten(const ZipEntry& entry, std::uint64_t produced, std::uint64_t piece)
      EXCLUDES(mutex_) {
    std::optional<std::string> why;
    bool checkFree = false;
    {
      MutexLock lock(mutex_);
      if (stopped_) return UnpackOutcome::kOverLimit;  // logged by the entry that hit the cap
      writtenBytes_ = saturatingAdd(writtenBytes_, piece);
      if (saturatingAdd(archiveBytes_, produced) > limits_.maxTotalBytes) {
        why = totalText();
      } else if (produced > limits_.ratioFromBytes && isOverRatio(produced, entry.compressedSize, limits_.maxRatio)) {
        why = ratioText(entry, produced);
      } else if (writtenBytes_ >= nextFreeSpaceCheck_) {
        nextFreeSpaceCheck_ = saturatingAdd(writtenBytes_, kFreeSpaceCheckBytes);
        checkFree = true;
      }
    }
    if (checkFree) {
      const auto free = freeDiskBytes(root_);
      if (free && *free < limits_.minFreeBytes) why = freeSpaceText();
    }
    if (!why) return std::nullopt;
    {
      MutexLock lock(mutex_);
      if (stopped_) return UnpackOutcome::kOverLimit;
      stopped_ = true;
    }
    return overLimit(*why);
  }

  // Writes `file` through a temporary file into place; sets its outcome.
  // Runs on any thread.
  void writeEntry(PendingFile& file) EXCLUDES(mutex_) {
    const Entry& entry = file.entry;
    const char* name = entry.record.name.c_str();
    TempFile temp(file.folder);
    if (!temp.isOpen()) {
      logFormat("unzip: cannot create a file for \"%s\"", name);
      file.outcome = UnpackOutcome::kWriteFailed;
      return;
    }
    std::uint64_t produced = 0;
    UnpackOutcome stoppedAs = UnpackOutcome::kUnpacked;
    const auto write = [&](const unsigned char* bytes, std::size_t size, std::uint64_t soFar) {
      if (const auto over = checkWritten(entry.record, soFar, size)) {
        stoppedAs = *over;
        return false;
      }
      if (!temp.write(reinterpret_cast<const char*>(bytes), size)) {
        logFormat("unzip: cannot write \"%s\"", name);
        stoppedAs = UnpackOutcome::kWriteFailed;
        return false;
      }
      produced = soFar;
      return true;
    };
    switch (file.data->readAll(write)) {
      case ZipEntryData::Result::kComplete:
        break;
      case ZipEntryData::Result::kDamaged:
        file.outcome = UnpackOutcome::kDamaged;
        return;
      case ZipEntryData::Result::kStopped:
        file.outcome = stoppedAs;
        return;
    }
    if (!temp.finishWriting() || !temp.commit(file.target)) {
      logFormat("unzip: cannot put \"%s\" in place", name);
      file.outcome = UnpackOutcome::kWriteFailed;
      return;
    }
    file.written = true;
    MutexLock lock(mutex_);
    archiveBytes_ += produced;
  }

  // Removes the files this unpacking put in place and the folders it created (once empty).
  void removeWritten(UnpackReport& report) {
    std::error_code ec;
    for (const std::string& path : written_) fs::remove(path, ec);
    std::sort(createdFolders_.begin(), createdFolders_.end(),
              [](const fs::path& a, const fs::path& b) { return a.native().size() > b.native().size(); });
    for (const fs::path& folder : createdFolders_) fs::remove(folder, ec);
    report.filesWritten = 0;
  }

  ZipArchive& zip_;
  std::string archive_;
  std::string root_;
  UnpackLimits limits_;
  std::map<std::string, std::string> checkedFolders_;  // folder -> its real path
  std::vector<std::string> written_;
  std::vector<fs::path> createdFolders_;
  std::vector<UnpackOutcome> outcomes_;  // of each entry of the list so far
  std::vector<std::unique_ptr<PendingFile>> pending_;
  std::set<std::string> queuedFiles_;  // the real paths of the pending files
  WorkerPool pool_{"tessavo-unzip", kUnpackThreads - 1};
  mutable Mutex mutex_;  // guards the fields below, shared by the writing entries
  bool stopped_ GUARDED_BY(mutex_) = false;  // a cap was hit: nothing more is written
  std::uint64_t archiveBytes_ GUARDED_BY(mutex_) = 0;  // of the entries put in place
  std::uint64_t writtenBytes_ GUARDED_BY(mutex_) = 0;  // written so far, entries being written among them
  std::uint64_t nextFreeSpaceCheck_ GUARDED_BY(mutex_) = kFreeSpaceCheckBytes;
};

}  // namespace

UnpackLimits UnpackLimits::fromSettings(const Settings& settings) {
  UnpackLimits limits;
  limits.maxTotalBytes = settings.number(kUnpackMaxBytes);
  limits.maxEntries = settings.number(kUnpackMaxEntries);
  limits.minFreeBytes = tessavo::minFreeBytes(settings);
  return limits;
}

const char* unpackOutcomeText(UnpackOutcome outcome) {
  switch (outcome) {
    case UnpackOutcome::kUnpacked:
      return "unpacked";
    case UnpackOutcome::kNotAnArchive:
      return "not a zip archive";
    case UnpackOutcome::kDamaged:
      return "damaged archive";
    case UnpackOutcome::kWriteFailed:
      return "cannot write the unpacked files";
    case UnpackOutcome::kUnsupported:
      return "an entry's compression method cannot be unpacked";
    case UnpackOutcome::kOverLimit:
      return "over a limit of what an archive may unpack";
  }
  return "unknown";
}

UnpackReport unpackArchive(const std::string& archivePath, const std::string& targetFolder) {
  return unpackArchive(archivePath, targetFolder, UnpackLimits{});
}

UnpackReport unpackArchive(const std::string& archivePath, const std::string& targetFolder,
                           const UnpackLimits& limits) {
  assert(limits.maxRatio > 0);
  UnpackReport report;
  try {
    const std::unique_ptr<ZipArchive> zip = ZipArchive::open(archivePath);
    if (!zip) {
      logFormat("unzip: \"%s\" is no zip archive", archivePath.c_str());
      report.outcome = UnpackOutcome::kNotAnArchive;
      return report;
    }
    std::error_code ec;
    fs::create_directories(targetFolder, ec);
    const fs::path root = fs::canonical(targetFolder, ec);
    if (ec) {
      logFormat("unzip: cannot create the folder \"%s\"", targetFolder.c_str());
      report.outcome = UnpackOutcome::kWriteFailed;
      return report;
    }
    return Unpacker(*zip, archivePath, root.string(), limits).run();
  } catch (const std::bad_alloc&) {
    logFormat("unzip: out of memory unpacking \"%s\"", archivePath.c_str());
  } catch (const std::exception& e) {
    logFormat("unzip: unpacking \"%s\" failed: %s", archivePath.c_str(), e.what());
  }
  report.outcome = UnpackOutcome::kWriteFailed;
  return report;
}

}  // namespace tessavo
