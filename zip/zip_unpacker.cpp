#include "zip/zip_unpacker.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/settings.h"
#include "zip/file_entry_writer.h"
#include "zip/unpack_caps.h"
#include "zip/zip_entry_decoder.h"
#include "zip/zip_reader.h"

namespace tessavo {
namespace {

namespace fs = std::filesystem;

bool isWithin(const std::string& canonicalPath, const std::string& canonicalRoot) {
  if (canonicalPath == canonicalRoot) return true;
  return canonicalPath.size() > canonicalRoot.size() &&
         canonicalPath.compare(0, canonicalRoot.size(), canonicalRoot) == 0 &&
         canonicalPath[canonicalRoot.size()] == '/';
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

// One archive being unpacked. The list is walked on the caller's thread,
// which makes the folders; file entries are gathered and written in batches
// (zip/file_entry_writer.h). A batch is written before a new folder is made,
// before an entry whose data needs the walk, and before a second entry for
// the same file, so each file ends as the last entry of its name leaves it.
class Unpacker {
 public:
  Unpacker(ZipArchive& zip, std::string archivePath, std::string canonicalRoot, const UnpackLimits& limits)
      : zip_(zip), archive_(archivePath), root_(canonicalRoot), caps_(limits, archivePath, canonicalRoot) {}
  // The files that the ones put in place replaced are not needed any more.
  ~Unpacker() {
    for (const PlacedFile& file : written_) dropEarlier(file);
  }
  Unpacker(const Unpacker&) = delete;
  Unpacker& operator=(const Unpacker&) = delete;

  UnpackReport run() {
    UnpackReport report;
    report.outcome = UnpackOutcome::kUnpacked;
    if (!checkList()) {
      report.outcome = UnpackOutcome::kOverLimit;
      return report;
    }
    for (bool more = zip_.first(); more && !caps_.stopped(); more = zip_.next()) {
      const std::size_t index = outcomes_.size();
      outcomes_.push_back(UnpackOutcome::kUnpacked);
      const UnpackOutcome entry = unpackCurrent(report, index);
      if (entry != UnpackOutcome::kUnpacked) outcomes_[index] = entry;
    }
    writeBatch(report);
    if (caps_.stopped()) {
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
  // The caps against the entry list, before anything is written: false (logged) when over one.
  bool checkList() {
    for (bool more = zip_.first(); more; more = zip_.next()) {
      if (!caps_.countEntry()) return false;
      const std::optional<Entry> entry = readEntry(zip_);
      if (!entry) continue;  // counted above; reported by the unpacking itself
      if (entry->kind != EntryKind::kFile) continue;
      if (!caps_.listFile(entry->record)) return false;
    }
    return caps_.listDone();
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
    file->record = std::move(read->record);
    file->target = target.string();
    file->folder = folder;
    file->index = index;
    file->key = checkedFolders_.at(folder) + "/" + target.filename().string();
    return queueFile(std::move(file), report);
  }

  // Gathers `file` into the batch, or writes it at once when its data needs
  // the walk; the outcome of a gathered entry is set when its batch is
  // written.
  UnpackOutcome queueFile(std::unique_ptr<PendingFile> file, UnpackReport& report) {
    file->data = zip_.openData(file->record);
    if (!file->data) return UnpackOutcome::kDamaged;
    if (!file->data->readsOnAnyThread()) {
      writeBatch(report);
      writeFileEntry(*file, caps_);
      return recordWritten(*file, report);
    }
    if (batch_.holds(file->key)) writeBatch(report);
    if (batch_.add(std::move(file))) writeBatch(report);
    return UnpackOutcome::kUnpacked;
  }

  // Writes the gathered entries side by side and records their outcomes.
  void writeBatch(UnpackReport& report) {
    batch_.write([&](const PendingFile& file) {
      const UnpackOutcome outcome = recordWritten(file, report);
      if (outcome != UnpackOutcome::kUnpacked) outcomes_[file.index] = outcome;
    });
  }

  UnpackOutcome recordWritten(const PendingFile& file, UnpackReport& report) {
    if (file.written) {
      written_.push_back(PlacedFile{file.target, file.earlier});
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
    // Once per real folder: the files kept aside in it are temporaries too.
    if (cleanedFolders_.insert(resolved.string()).second) removeStaleTemporaries(resolved.string());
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

  // Removes the files this unpacking put in place, the last first, putting
  // back the files they replaced, and the folders it created (once empty).
  void removeWritten(UnpackReport& report) {
    for (auto it = written_.rbegin(); it != written_.rend(); ++it) undoPlacedFile(*it);
    written_.clear();
    std::error_code ec;
    std::sort(createdFolders_.begin(), createdFolders_.end(),
              [](const fs::path& a, const fs::path& b) { return a.native().size() > b.native().size(); });
    for (const fs::path& folder : createdFolders_) fs::remove(folder, ec);
    report.filesWritten = 0;
  }

  ZipArchive& zip_;
  const std::string archive_;
  const std::string root_;
  UnpackCaps caps_;
  std::map<std::string, std::string> checkedFolders_;  // folder -> its real path
  std::vector<PlacedFile> written_;
  std::set<std::string> cleanedFolders_;  // real folders whose stale temporaries were removed
  std::vector<fs::path> createdFolders_;
  std::vector<UnpackOutcome> outcomes_;  // of each entry of the list so far
  FileEntryBatch batch_{caps_};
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
