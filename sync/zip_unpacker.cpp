#include "sync/zip_unpacker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "platform/log.h"

namespace tessavo {
namespace {

namespace fs = std::filesystem;

// Mode of unpacked files (the temporary file starts as 0600).
constexpr mode_t kUnpackedFileMode = 0644;
// Hosts in "version made by" whose external attributes carry Unix mode bits.
constexpr unsigned kHostUnix = 3;
constexpr unsigned kHostMacOsX = 19;
// Unix file type bits in the upper half of the external attributes.
constexpr unsigned long kTypeMask = 0170000;
constexpr unsigned long kTypeSymlink = 0120000;
// General-purpose flag bit of an encrypted entry.
constexpr unsigned long kFlagEncrypted = 0x0001;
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
    if (fs::remove(it->path(), removeError)) logFormat("unzip: removed \"%s\" left by an earlier unpacking", name.c_str());
  }
}

struct UnzCloser {
  void operator()(void* handle) const { unzClose(static_cast<unzFile>(handle)); }
};
using UnzHandle = std::unique_ptr<void, UnzCloser>;

// Closes the archive's current entry if the caller has not done so.
class CurrentEntry {
 public:
  explicit CurrentEntry(unzFile zip) : zip_(zip) {}
  ~CurrentEntry() {
    if (zip_ != nullptr) unzCloseCurrentFile(zip_);
  }
  CurrentEntry(const CurrentEntry&) = delete;
  CurrentEntry& operator=(const CurrentEntry&) = delete;
  // Closes the entry; minizip reports a CRC mismatch only here.
  int close() {
    int rc = unzCloseCurrentFile(zip_);
    zip_ = nullptr;
    return rc;
  }

 private:
  unzFile zip_;
};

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
  bool write(const char* data, size_t size) {
    while (size > 0) {
      ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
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

// One archive being unpacked.
class Unpacker {
 public:
  Unpacker(unzFile zip, std::string canonicalRoot) : zip_(zip), root_(std::move(canonicalRoot)) {}

  UnpackReport run() {
    UnpackReport report;
    report.outcome = UnpackOutcome::kUnpacked;
    int rc = unzGoToFirstFile(zip_);
    while (rc == UNZ_OK) {
      UnpackOutcome entry = unpackCurrent(report);
      if (entry != UnpackOutcome::kUnpacked && report.outcome == UnpackOutcome::kUnpacked) report.outcome = entry;
      rc = unzGoToNextFile(zip_);
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE) {
      logFormat("unzip: the entry list breaks off (err=%d)", rc);
      if (report.outcome == UnpackOutcome::kUnpacked) report.outcome = UnpackOutcome::kDamaged;
    }
    return report;
  }

 private:
  UnpackOutcome skip(UnpackReport& report, const std::string& name, const char* why) {
    logFormat("unzip: skipped entry \"%s\" (%s)", name.c_str(), why);
    ++report.entriesSkipped;
    return UnpackOutcome::kUnpacked;
  }

  UnpackOutcome unpackCurrent(UnpackReport& report) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
      logLine("unzip: an entry header cannot be read");
      return UnpackOutcome::kDamaged;
    }
    std::string name(info.size_filename, '\0');
    if (unzGetCurrentFileInfo64(zip_, &info, name.data(), name.size() + 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
      logLine("unzip: an entry name cannot be read");
      return UnpackOutcome::kDamaged;
    }
    if (!isSafeEntryName(name)) return skip(report, name, "its name leads outside the folder");
    const unsigned host = static_cast<unsigned>(info.version >> 8);
    if ((host == kHostUnix || host == kHostMacOsX) && ((info.external_fa >> 16) & kTypeMask) == kTypeSymlink) {
      return skip(report, name, "symbolic link");
    }
    const bool isFolder = name.back() == '/';
    const fs::path relative = fs::path(isFolder ? name.substr(0, name.size() - 1) : name).lexically_normal();
    if (isFolder) return folderOutcome(ensureFolder((fs::path(root_) / relative).lexically_normal().string()), report, name);
    if (!relative.has_filename() || relative.filename() == "." || relative.filename() == "..") {
      return skip(report, name, "no file name");
    }
    if ((info.flag & kFlagEncrypted) != 0) {
      logFormat("unzip: entry \"%s\" is encrypted and cannot be unpacked", name.c_str());
      return UnpackOutcome::kDamaged;
    }
    const fs::path target = (fs::path(root_) / relative).lexically_normal();
    const std::string folder = target.parent_path().string();
    const FolderState state = ensureFolder(folder);
    if (state != FolderState::kReady) return folderOutcome(state, report, name);
    return writeEntry(target.string(), folder, name, report);
  }

  enum class FolderState { kReady, kOutside, kFailed };

  // Creates `folder` when it resolves inside the root; remembers folders already checked.
  FolderState ensureFolder(const std::string& folder) {
    if (checkedFolders_.count(folder) != 0) return FolderState::kReady;
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(folder, ec);
    if (ec || !isWithin(resolved.string(), root_)) return FolderState::kOutside;
    fs::create_directories(resolved, ec);
    if (ec || !fs::is_directory(resolved, ec)) return FolderState::kFailed;
    removeStaleTemporaries(resolved);
    checkedFolders_.insert(folder);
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

  UnpackOutcome writeEntry(const std::string& target, const std::string& folder, const std::string& name,
                           UnpackReport& report) {
    if (unzOpenCurrentFile(zip_) != UNZ_OK) {
      logFormat("unzip: entry \"%s\" cannot be opened", name.c_str());
      return UnpackOutcome::kDamaged;
    }
    CurrentEntry entry(zip_);
    TempFile temp(folder);
    if (!temp.isOpen()) {
      logFormat("unzip: cannot create a file for \"%s\"", name.c_str());
      return UnpackOutcome::kWriteFailed;
    }
    for (;;) {
      int n = unzReadCurrentFile(zip_, buffer_.data(), static_cast<unsigned>(buffer_.size()));
      if (n == 0) break;
      if (n < 0) {
        logFormat("unzip: entry \"%s\" cannot be read (err=%d)", name.c_str(), n);
        return UnpackOutcome::kDamaged;
      }
      if (!temp.write(buffer_.data(), static_cast<size_t>(n))) {
        logFormat("unzip: cannot write \"%s\"", name.c_str());
        return UnpackOutcome::kWriteFailed;
      }
    }
    const int closed = entry.close();
    if (closed != UNZ_OK) {
      logFormat("unzip: entry \"%s\" is damaged (err=%d); nothing written", name.c_str(), closed);
      return UnpackOutcome::kDamaged;
    }
    if (!temp.finishWriting() || !temp.commit(target)) {
      logFormat("unzip: cannot put \"%s\" in place", name.c_str());
      return UnpackOutcome::kWriteFailed;
    }
    ++report.filesWritten;
    return UnpackOutcome::kUnpacked;
  }

  unzFile zip_;
  std::string root_;
  std::set<std::string> checkedFolders_;
  std::vector<char> buffer_ = std::vector<char>(kUnpackBufferBytes);
};

}  // namespace

bool isSafeEntryName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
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
  }
  return "unknown";
}

UnpackReport unpackArchive(const std::string& archivePath, const std::string& targetFolder) {
  UnpackReport report;
  try {
    UnzHandle zip(unzOpen64(archivePath.c_str()));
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
    return Unpacker(static_cast<unzFile>(zip.get()), root.string()).run();
  } catch (const std::bad_alloc&) {
    logFormat("unzip: out of memory unpacking \"%s\"", archivePath.c_str());
  } catch (const std::exception& e) {
    logFormat("unzip: unpacking \"%s\" failed: %s", archivePath.c_str(), e.what());
  }
  report.outcome = UnpackOutcome::kWriteFailed;
  return report;
}

}  // namespace tessavo
