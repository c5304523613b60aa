#include "sync/zip_unpacker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zlib.h>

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
#include <set>
#include <vector>

#include "platform/log.h"
#include "platform/settings.h"
#include "sync/zip_entry_decoder.h"
#include "sync/zip_fields.h"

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
// General-purpose flag bits: an encrypted entry, a name in UTF-8.
constexpr unsigned long kFlagEncrypted = 0x0001;
constexpr unsigned long kFlagUtf8 = 0x0800;
// The compression methods whose bytes minizip hands over (Stored, Deflate, BZip2).
constexpr unsigned long kMethodStored = 0;
constexpr unsigned long kMethodDeflate = 8;
constexpr unsigned long kMethodBzip2 = 12;
// The free space is checked again after this many bytes written.
constexpr std::uint64_t kFreeSpaceCheckBytes = 16ULL << 20;
// Prefix of the temporary file an entry is streamed into (mkstemp adds 6 characters).
constexpr const char* kTempPrefix = "/.tessavo-unzip-";
// Must stay the same as kTempPrefix without its leading slash: removeStaleTemporaries compares
// bare file names with it. With the 6 characters of mkstemp a name of ours has 15 + 6 = 21
// characters.
constexpr std::string_view kTempName = ".tessavo-unzip-";
constexpr size_t kTempSuffixLength = 6;

// Removes temporary files that an unpacking killed mid-entry left in
// `folder` (only regular files named exactly like ours; links are left alone).
void removeStaleTemporaries(const fs::path& folder) {
  // Clean-up is best effort: an error while listing ends the loop, and a file that cannot be
  // removed is passed over, without failing the unpacking.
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

struct UnzCloser {
  // unique_ptr does not call its deleter for a null pointer, so a failed unzOpen64 needs no
  // special case here.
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
  // mkstemp replaces the six X characters in place, so path_ then holds the real name. On failure
  // the path is cleared, or the destructor would unlink a name that was not created here.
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
  // A write may take fewer bytes than asked for, or be interrupted by a signal, so this loops
  // until the whole piece is out.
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
  // The descriptor is closed even when fchmod fails, and fd_ is reset whatever close returns, so
  // the destructor cannot close a number that may by then belong to another file. The path stays
  // set, so a failure here still gets the file unlinked.
  bool finishWriting() {
    bool ok = ::fchmod(fd_, kUnpackedFileMode) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    return ok;
  }
  // Renames the file over `target`; on success the file is no longer ours.
  bool commit(const std::string& target) {
    // rename replaces an existing file in one step, so readers of the target see the old or the
    // new content, not a half-written one. If the target is a symbolic link, the link itself is
    // replaced and not the file it points to.
    if (std::rename(path_.c_str(), target.c_str()) != 0) return false;
    path_.clear();
    return true;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// Both paths must be canonical, as the comparison is plain text. The character after the root has
// to be a slash: with root "/srv/maps", "/srv/maps/a" is within, while "/srv/maps-old" shares the
// prefix but is not.
bool isWithin(const std::string& canonicalPath, const std::string& canonicalRoot) {
  if (canonicalPath == canonicalRoot) return true;
  return canonicalPath.size() > canonicalRoot.size() &&
         canonicalPath.compare(0, canonicalRoot.size(), canonicalRoot) == 0 &&
         canonicalPath[canonicalRoot.size()] == '/';
}

// Sizes come from the archive and may be near the top of the range. A sum that wrapped round would
// look small and pass a cap, so it sticks at UINT64_MAX instead.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// More than `ratio` times `compressed` bytes?
bool isOverRatio(std::uint64_t bytes, std::uint64_t compressed, std::uint64_t ratio) {
  // Dividing avoids the overflow that ratio times compressed could have; ratio must not be 0. The
  // quotient is rounded down: with ratio 100 and 10 compressed bytes, 1099 bytes give 10 and pass,
  // 1100 give 11 and are over.
  return bytes / ratio > compressed;
}

bool readAt(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// Where the compressed bytes of the current entry begin, read from its
// central record (at unzGetOffset64) and its local header; absent when either
// cannot be read (archives with bytes before their first entry among them).
std::optional<std::uint64_t> dataOffsetOfCurrent(unzFile zip, int fd) {
  constexpr std::uint32_t kCentralSignature = 0x02014b50;
  constexpr std::uint32_t kLocalSignature = 0x04034b50;
  const std::uint64_t central = unzGetOffset64(zip);
  char record[46];
  const std::string_view fields(record, sizeof record);
  if (!readAt(fd, record, sizeof record, central) || zipLe32(fields, 0) != kCentralSignature) return std::nullopt;
  std::string extra(zipLe16(fields, 30), '\0');
  if (!readAt(fd, extra.data(), extra.size(), central + sizeof record + zipLe16(fields, 28))) return std::nullopt;
  const auto values = withZip64Values({zipLe32(fields, 24), zipLe32(fields, 20), zipLe32(fields, 42)}, extra);
  if (!values) return std::nullopt;
  const std::uint64_t local = values->localHeaderOffset;
  char head[30];
  const std::string_view headFields(head, sizeof head);
  if (!readAt(fd, head, sizeof head, local) || zipLe32(headFields, 0) != kLocalSignature) return std::nullopt;
  return local + sizeof head + zipLe16(headFields, 26) + zipLe16(headFields, 28);
}

// The compressed bytes of the current entry, read in pieces: negative on a read error, 0 at their end.
class RawSource {
 public:
  virtual ~RawSource() = default;
  virtual long read(unsigned char* buffer, std::size_t size) = 0;
};

// Through minizip's raw reading, for the methods it accepts.
class MinizipRaw final : public RawSource {
 public:
  explicit MinizipRaw(unzFile zip) : zip_(zip) {
    int method = 0;
    int level = 0;
    // The last argument asks for raw mode, in which minizip hands over the bytes still compressed.
    // The destructor closes the entry; as the source lives inside writeEntry, that happens before
    // run moves to the next entry.
    open_ = unzOpenCurrentFile2(zip_, &method, &level, 1) == UNZ_OK;
  }
  ~MinizipRaw() override {
    if (open_) unzCloseCurrentFile(zip_);
  }
  bool isOpen() const { return open_; }
  long read(unsigned char* buffer, std::size_t size) override {
    return unzReadCurrentFile(zip_, buffer, static_cast<unsigned>(std::min<std::size_t>(size, UINT32_MAX)));
  }

 private:
  unzFile zip_;
  bool open_ = false;
};

// Straight from the archive file.
class FileRangeRaw final : public RawSource {
 public:
  FileRangeRaw(int fd, std::uint64_t offset, std::uint64_t size) : fd_(fd), offset_(offset), left_(size) {}
  long read(unsigned char* buffer, std::size_t size) override {
    // Never asks for more than is left of the entry, so the bytes of the following header do not
    // reach the decoder. Once nothing is left this reports the end with 0.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, left_));
    if (want == 0) return 0;
    ssize_t n;
    do {
      // pread leaves the descriptor's position alone, so this reader keeps its own offset and can
      // share the descriptor with dataOffsetOfCurrent.
      n = ::pread(fd_, buffer, want, static_cast<off_t>(offset_));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return -1;  // the archive ends inside the entry
    offset_ += static_cast<std::uint64_t>(n);
    left_ -= static_cast<std::uint64_t>(n);
    return static_cast<long>(n);
  }

 private:
  int fd_;
  std::uint64_t offset_;
  std::uint64_t left_;
};

// Owns its descriptor; -1 means none. A copy would close the same descriptor a second time, so
// keep it where it was made.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// What an entry of the list is, as far as unpacking goes.
enum class EntryKind { kMacMetadata, kUnsafeName, kSymlink, kFolder, kNoFileName, kEncrypted, kUnsupported, kFile };

// One entry of the list: its header, its name in UTF-8 and its kind.
struct Entry {
  unz_file_info64 info{};
  std::string name;
  EntryKind kind = EntryKind::kFile;
  fs::path relative;  // the name without a trailing "/", normalised
};

// The order of the tests matters. Metadata comes first, so it is left out quietly whatever else is
// odd about it, and the name check rejects an empty name before name.back() is used. Links are
// found before folders, so a link whose name ends in a slash is not created as a folder.
EntryKind classify(const Entry& entry) {
  const std::string& name = entry.name;
  if (isMacMetadataName(name)) return EntryKind::kMacMetadata;
  if (!isSafeEntryName(name)) return EntryKind::kUnsafeName;
  const unsigned host = static_cast<unsigned>(entry.info.version >> 8);
  // The upper byte of the version is the host, and the upper 16 bits of the attributes are the
  // Unix mode. For example, version 0x031E gives host 3, and attributes 0xA1FF0000 give mode
  // 0120777, whose type bits are 0120000: a symbolic link.
  if ((host == kHostUnix || host == kHostMacOsX) && ((entry.info.external_fa >> 16) & kTypeMask) == kTypeSymlink) {
    return EntryKind::kSymlink;
  }
  if (name.back() == '/') return EntryKind::kFolder;
  // Catches names that normalise to no file: "a/." becomes "a/", which has no last component, and
  // "." stays ".".
  if (!entry.relative.has_filename() || entry.relative.filename() == "." || entry.relative.filename() == "..") {
    return EntryKind::kNoFileName;
  }
  if ((entry.info.flag & kFlagEncrypted) != 0) return EntryKind::kEncrypted;
  const unsigned long method = entry.info.compression_method;
  // The range is tested before the cast, so that a large value cannot be narrowed into a supported
  // method number.
  if (method > UINT16_MAX || !isDecodableMethod(static_cast<unsigned>(method))) return EntryKind::kUnsupported;
  return EntryKind::kFile;
}

// Reads the central directory record of the archive's current entry; false when it cannot be read.
bool readEntry(unzFile zip, Entry& entry) {
  if (unzGetCurrentFileInfo64(zip, &entry.info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  std::string raw(entry.info.size_filename, '\0');
  std::string extra(entry.info.size_file_extra, '\0');
  if (unzGetCurrentFileInfo64(zip, &entry.info, raw.data(), raw.size() + 1, extra.data(), extra.size(), nullptr, 0) !=
      UNZ_OK) {
    return false;
  }
  // minizip leaves the zip64 markers in the sizes; the values are in the extra field.
  const auto sizes = withZip64Values({entry.info.uncompressed_size, entry.info.compressed_size, 0}, extra);
  if (!sizes) return false;
  entry.info.uncompressed_size = sizes->uncompressedSize;
  entry.info.compressed_size = sizes->compressedSize;
  entry.name = entryNameAsUtf8(raw, (entry.info.flag & kFlagUtf8) != 0, extra);
  if (!entry.name.empty()) {
    const bool isFolder = entry.name.back() == '/';
    entry.relative = fs::path(isFolder ? entry.name.substr(0, entry.name.size() - 1) : entry.name).lexically_normal();
  }
  entry.kind = classify(entry);
  return true;
}

// One archive being unpacked.
class Unpacker {
 public:
  Unpacker(unzFile zip, int fd, std::string archivePath, std::string canonicalRoot, const UnpackLimits& limits)
      : zip_(zip), fd_(fd), archive_(std::move(archivePath)), root_(std::move(canonicalRoot)), limits_(limits) {}

  // Checks the whole list, then goes back to the first entry and unpacks. An outcome other than
  // kOverLimit does not end the loop, so the remaining entries are still unpacked.
  UnpackReport run() {
    UnpackReport report;
    report.outcome = UnpackOutcome::kUnpacked;
    if (!checkList()) {
      report.outcome = UnpackOutcome::kOverLimit;
      return report;
    }
    int rc = unzGoToFirstFile(zip_);
    while (rc == UNZ_OK) {
      const UnpackOutcome entry = unpackCurrent(report);
      if (entry == UnpackOutcome::kOverLimit) {
        removeWritten(report);
        report.outcome = UnpackOutcome::kOverLimit;
        return report;
      }
      // Keeps the first failure: a damaged entry followed by one that cannot be written is
      // reported as kDamaged.
      if (entry != UnpackOutcome::kUnpacked && report.outcome == UnpackOutcome::kUnpacked) report.outcome = entry;
      rc = unzGoToNextFile(zip_);
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE) {
      logFormat("unzip: the entry list breaks off (err=%d)", rc);
      if (report.outcome == UnpackOutcome::kUnpacked) report.outcome = UnpackOutcome::kDamaged;
    }
    if (report.macMetadataLeftOut > 0) {
      logFormat("unzip: left out %zu macOS metadata entries (__MACOSX/, ._ files) of \"%s\"", report.macMetadataLeftOut,
                archive_.c_str());
    }
    return report;
  }

 private:
  // Logs that the archive is over a cap; unpackCurrent's caller then removes what it wrote.
  UnpackOutcome overLimit(const std::string& why) {
    logFormat("unzip: \"%s\" is over a limit: %s; nothing of it is kept", archive_.c_str(), why.c_str());
    return UnpackOutcome::kOverLimit;
  }

  // The caps against the entry list, before anything is written: false (logged) when over one.
  bool checkList() {
    std::uint64_t entries = 0;
    std::uint64_t total = 0;
    for (int rc = unzGoToFirstFile(zip_); rc == UNZ_OK; rc = unzGoToNextFile(zip_)) {
      if (++entries > limits_.maxEntries) {
        overLimit("it holds more than " + std::to_string(limits_.maxEntries) + " entries (" + kSettingUnpackMaxEntries +
                  ")");
        return false;
      }
      Entry entry;
      if (!readEntry(zip_, entry)) continue;  // counted above; reported by the unpacking itself
      if (entry.kind != EntryKind::kFile) continue;
      const std::uint64_t size = entry.info.uncompressed_size;
      if (size > limits_.ratioFromBytes && isOverRatio(size, entry.info.compressed_size, limits_.maxRatio)) {
        overLimit(ratioText(entry, size));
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

  std::string ratioText(const Entry& entry, std::uint64_t size) const {
    return "entry \"" + entry.name + "\" unpacks to " + std::to_string(size) + " bytes from " +
           std::to_string(entry.info.compressed_size) + ", more than " + std::to_string(limits_.maxRatio) + " times";
  }
  std::string totalText() const {
    return "it unpacks to more than " + std::to_string(limits_.maxTotalBytes) + " bytes (" + kSettingUnpackMaxBytes +
           ")";
  }
  std::string freeSpaceText() const {
    return "it would leave less than " + std::to_string(limits_.minFreeBytes >> 20) + " MiB free on the disk";
  }

  // Returns kUnpacked on purpose: a skipped entry is logged and counted, but does not turn the
  // archive's outcome into a failure.
  UnpackOutcome skip(UnpackReport& report, const std::string& name, const char* why) {
    logFormat("unzip: skipped entry \"%s\" (%s)", name.c_str(), why);
    ++report.entriesSkipped;
    return UnpackOutcome::kUnpacked;
  }

  UnpackOutcome unpackCurrent(UnpackReport& report) {
    Entry entry;
    if (!readEntry(zip_, entry)) {
      logLine("unzip: an entry header cannot be read");
      return UnpackOutcome::kDamaged;
    }
    const std::string& name = entry.name;
    switch (entry.kind) {
      case EntryKind::kMacMetadata:
        ++report.macMetadataLeftOut;
        return UnpackOutcome::kUnpacked;
      case EntryKind::kUnsafeName:
        return skip(report, name, "its name leads outside the folder");
      case EntryKind::kSymlink:
        return skip(report, name, "symbolic link");
      case EntryKind::kFolder:
        return folderOutcome(ensureFolder((fs::path(root_) / entry.relative).lexically_normal().string()), report,
                             name);
      case EntryKind::kNoFileName:
        return skip(report, name, "no file name");
      case EntryKind::kEncrypted:
        logFormat("unzip: entry \"%s\" is encrypted and cannot be unpacked", name.c_str());
        return UnpackOutcome::kDamaged;
      case EntryKind::kUnsupported:
        logFormat("unzip: entry \"%s\" uses compression method %s (%lu), which cannot be unpacked; nothing written",
                  name.c_str(), compressionMethodName(static_cast<unsigned>(entry.info.compression_method)).c_str(),
                  entry.info.compression_method);
        return UnpackOutcome::kUnsupported;
      case EntryKind::kFile:
        break;
    }
    // The name has passed isSafeEntryName, so it holds no ".." component. That says nothing about
    // links already on the disk, which is why ensureFolder resolves the parent folder as well.
    const fs::path target = (fs::path(root_) / entry.relative).lexically_normal();
    const std::string folder = target.parent_path().string();
    const FolderState state = ensureFolder(folder);
    if (state != FolderState::kReady) return folderOutcome(state, report, name);
    return writeEntry(entry, target.string(), folder, report);
  }

  enum class FolderState { kReady, kOutside, kFailed };

  // Creates `folder` when it resolves inside the root; remembers folders
  // already checked and those it created.
  FolderState ensureFolder(const std::string& folder) {
    if (checkedFolders_.count(folder) != 0) return FolderState::kReady;
    std::error_code ec;
    // Resolves links in the part of the path that exists and keeps the rest as it stands, so a
    // link inside the root that points elsewhere shows up as kOutside before any folder is
    // created.
    const fs::path resolved = fs::weakly_canonical(folder, ec);
    if (ec || !isWithin(resolved.string(), root_)) return FolderState::kOutside;
    std::vector<fs::path> missing;
    // Collects the folders that do not exist yet, from the deepest up towards the root, before
    // create_directories makes them. Without this, removeWritten could not tell them from folders
    // that were there before.
    for (fs::path p = resolved; p.string().size() > root_.size() && !fs::exists(fs::symlink_status(p, ec));
         p = p.parent_path()) {
      missing.push_back(p);
    }
    fs::create_directories(resolved, ec);
    if (ec || !fs::is_directory(resolved, ec)) return FolderState::kFailed;
    createdFolders_.insert(createdFolders_.end(), missing.begin(), missing.end());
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

  // The compressed bytes of the current entry; null (logged) when they cannot be reached.
  // Read from the file directly (in large pieces, without minizip's copy);
  // through minizip where that fails for the methods it accepts (archives
  // with bytes before their first entry).
  std::unique_ptr<RawSource> openRaw(const Entry& entry) {
    if (const auto offset = dataOffsetOfCurrent(zip_, fd_)) {
      return std::make_unique<FileRangeRaw>(fd_, *offset, entry.info.compressed_size);
    }
    const auto method = entry.info.compression_method;
    if (method == kMethodStored || method == kMethodDeflate || method == kMethodBzip2) {
      auto raw = std::make_unique<MinizipRaw>(zip_);
      if (raw->isOpen()) return raw;
    }
    logFormat("unzip: entry \"%s\" cannot be opened", entry.name.c_str());
    return nullptr;
  }

  // The caps against the bytes of the entry being written (`produced` so far).
  std::optional<UnpackOutcome> checkWritten(const Entry& entry, std::uint64_t produced) {
    if (saturatingAdd(archiveBytes_, produced) > limits_.maxTotalBytes) return overLimit(totalText());
    if (produced > limits_.ratioFromBytes && isOverRatio(produced, entry.info.compressed_size, limits_.maxRatio)) {
      return overLimit(ratioText(entry, produced));
    }
    if (saturatingAdd(archiveBytes_, produced) >= nextFreeSpaceCheck_) {
      nextFreeSpaceCheck_ = saturatingAdd(archiveBytes_ + produced, kFreeSpaceCheckBytes);
      const auto free = freeDiskBytes(root_);
      if (free && *free < limits_.minFreeBytes) return overLimit(freeSpaceText());
    }
    return std::nullopt;
  }

  UnpackOutcome writeEntry(const Entry& entry, const std::string& target, const std::string& folder,
                           UnpackReport& report) {
    const char* name = entry.name.c_str();
    const std::uint64_t listedSize = entry.info.uncompressed_size;
    std::unique_ptr<RawSource> raw = openRaw(entry);
    if (!raw) return UnpackOutcome::kDamaged;
    std::unique_ptr<EntryDecoder> decoder =
        makeEntryDecoder(static_cast<unsigned>(entry.info.compression_method), listedSize);
    if (!decoder) {
      logFormat("unzip: entry \"%s\" cannot be decoded here", name);
      return UnpackOutcome::kDamaged;
    }
    TempFile temp(folder);
    if (!temp.isOpen()) {
      logFormat("unzip: cannot create a file for \"%s\"", name);
      return UnpackOutcome::kWriteFailed;
    }
    std::uint64_t produced = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    std::size_t inStart = 0;
    std::size_t inEnd = 0;
    bool inputEnded = false;
    for (;;) {
      // Refills only when the decoder has used up the buffer, as unconsumed bytes must be offered
      // again. After the end of the input the loop goes on with empty input, so the decoder can
      // hand out what it still holds.
      if (inStart == inEnd && !inputEnded) {
        const long n = raw->read(in_.data(), in_.size());
        if (n < 0) {
          logFormat("unzip: entry \"%s\" cannot be read (err=%ld)", name, n);
          return UnpackOutcome::kDamaged;
        }
        inputEnded = n == 0;
        inStart = 0;
        inEnd = static_cast<std::size_t>(n);
      }
      const DecodeStep step = decoder->step(in_.data() + inStart, inEnd - inStart, out_.data(), out_.size());
      inStart += step.consumed;
      if (step.result == DecodeResult::kFailed) {
        logFormat("unzip: entry \"%s\" is damaged (its data cannot be decoded); nothing written", name);
        return UnpackOutcome::kDamaged;
      }
      if (step.produced > 0) {
        produced += step.produced;
        if (produced > listedSize) {
          logFormat("unzip: entry \"%s\" is damaged (longer than listed); nothing written", name);
          return UnpackOutcome::kDamaged;
        }
        if (const auto over = checkWritten(entry, produced)) return *over;
        crc = crc32_z(crc, out_.data(), step.produced);
        if (!temp.write(reinterpret_cast<const char*>(out_.data()), step.produced)) {
          logFormat("unzip: cannot write \"%s\"", name);
          return UnpackOutcome::kWriteFailed;
        }
      }
      if (step.result == DecodeResult::kEnd) break;
      // No progress has three meanings. With the input ended, the data is over and the check below
      // decides; with input still in the buffer, the decoder is stuck and the entry is damaged;
      // with an empty buffer, the next round reads more.
      if (step.consumed == 0 && step.produced == 0) {
        if (inputEnded) break;
        if (inStart != inEnd) {
          logFormat("unzip: entry \"%s\" is damaged (its data cannot be decoded); nothing written", name);
          return UnpackOutcome::kDamaged;
        }
      }
    }
    // The decoder does not judge its result, so this is where cut-off data is caught: an entry
    // listed with 1000 bytes whose input ends after 900 fails here, before anything is renamed
    // into place.
    if (produced != listedSize || crc != entry.info.crc) {
      logFormat("unzip: entry \"%s\" is damaged (its size or CRC does not match); nothing written", name);
      return UnpackOutcome::kDamaged;
    }
    if (!temp.finishWriting() || !temp.commit(target)) {
      logFormat("unzip: cannot put \"%s\" in place", name);
      return UnpackOutcome::kWriteFailed;
    }
    // Counted only after the rename, so the bytes of a failed entry, whose temporary file is
    // removed, do not use up the archive's total.
    archiveBytes_ += produced;
    written_.push_back(target);
    ++report.filesWritten;
    return UnpackOutcome::kUnpacked;
  }

  // Removes the files this unpacking put in place and the folders it created (once empty).
  void removeWritten(UnpackReport& report) {
    std::error_code ec;
    for (const std::string& path : written_) fs::remove(path, ec);
    // A folder's path is longer than its parent's, so sorting by falling length removes "/r/a/b"
    // before "/r/a". fs::remove does not delete a folder that still has something in it, so
    // folders with other content stay.
    std::sort(createdFolders_.begin(), createdFolders_.end(),
              [](const fs::path& a, const fs::path& b) { return a.native().size() > b.native().size(); });
    for (const fs::path& folder : createdFolders_) fs::remove(folder, ec);
    report.filesWritten = 0;
  }

  // Borrowed, like fd_: unpackArchive owns both and closes them after run has returned.
  unzFile zip_;
  int fd_;
  std::string archive_;
  std::string root_;
  UnpackLimits limits_;
  // Holds the paths as joined, before links are resolved, so a repeated folder costs one lookup
  // and no file system calls.
  std::set<std::string> checkedFolders_;
  std::vector<std::string> written_;
  std::vector<fs::path> createdFolders_;
  std::uint64_t archiveBytes_ = 0;
  std::uint64_t nextFreeSpaceCheck_ = kFreeSpaceCheckBytes;
  std::vector<unsigned char> in_ = std::vector<unsigned char>(kUnpackReadBytes);
  std::vector<unsigned char> out_ = std::vector<unsigned char>(kUnpackBufferBytes);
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

// maxRatio must be above 0, as isOverRatio divides by it. Exceptions derived from std::exception,
// running out of memory included, are logged and become kWriteFailed instead of reaching the
// caller.
UnpackReport unpackArchive(const std::string& archivePath, const std::string& targetFolder,
                           const UnpackLimits& limits) {
  assert(limits.maxRatio > 0);
  UnpackReport report;
  try {
    UnzHandle zip(unzOpen64(archivePath.c_str()));
    const FdCloser fd{zip ? ::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC) : -1};
    if (!zip || fd.fd < 0) {
      logFormat("unzip: \"%s\" is no zip archive", archivePath.c_str());
      report.outcome = UnpackOutcome::kNotAnArchive;
      return report;
    }
    std::error_code ec;
    fs::create_directories(targetFolder, ec);
    // The root has to be canonical for isWithin to compare against. This call also overwrites the
    // error of create_directories, so what counts is whether the folder can be resolved now.
    const fs::path root = fs::canonical(targetFolder, ec);
    if (ec) {
      logFormat("unzip: cannot create the folder \"%s\"", targetFolder.c_str());
      report.outcome = UnpackOutcome::kWriteFailed;
      return report;
    }
    return Unpacker(static_cast<unzFile>(zip.get()), fd.fd, archivePath, root.string(), limits).run();
  } catch (const std::bad_alloc&) {
    logFormat("unzip: out of memory unpacking \"%s\"", archivePath.c_str());
  } catch (const std::exception& e) {
    logFormat("unzip: unpacking \"%s\" failed: %s", archivePath.c_str(), e.what());
  }
  report.outcome = UnpackOutcome::kWriteFailed;
  return report;
}

}  // namespace tessavo
