#include "zip/file_entry_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/status.h"

namespace tessavo {
namespace {

namespace fs = std::filesystem;

// Mode of unpacked files (the temporary file starts as 0600).
constexpr mode_t kUnpackedFileMode = 0644;
// Name of the temporary file an entry is streamed into, and the count of
// characters mkstemp puts in place of its "XXXXXX".
constexpr std::string_view kTempName = ".tessavo-unzip-XXXXXX";
constexpr std::size_t kTempSuffixLength = 6;
constexpr std::string_view kTempPrefix = kTempName.substr(0, kTempName.size() - kTempSuffixLength);

// A temporary file beside its final place; removed unless committed.
class TempFile {
 public:
  explicit TempFile(const std::string& folder) : path_(folder + "/" + std::string(kTempName)) {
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
  Status write(const char* data, size_t size) { return writeAll(fd_, std::string_view(data, size)); }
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

// Links the file at `target`, if there is one, to a temporary name in
// `folder`; the name, or "" when there is none or it cannot be linked.
std::string keepAside(const std::string& target, const std::string& folder) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) return {};
  std::string path = folder + "/" + std::string(kTempName);
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return {};
  ::close(fd);
  ::unlink(path.c_str());
  if (::link(target.c_str(), path.c_str()) != 0) return {};
  return path;
}

}  // namespace

void writeFileEntry(PendingFile& file, UnpackCaps& caps) {
  assert(file.data);
  const char* name = file.record.name.c_str();
  TempFile temp(file.folder);
  if (!temp.isOpen()) {
    logFormat("unzip: cannot create a file for \"%s\"", name);
    file.outcome = UnpackOutcome::kWriteFailed;
    return;
  }
  std::uint64_t produced = 0;
  UnpackOutcome stoppedAs = UnpackOutcome::kUnpacked;
  const auto write = [&](const unsigned char* bytes, std::size_t size, std::uint64_t soFar) {
    if (const auto over = caps.checkWritten(file.record, soFar, size)) {
      stoppedAs = *over;
      return false;
    }
    if (const Status written = temp.write(reinterpret_cast<const char*>(bytes), size); !written.ok()) {
      logFormat("unzip: cannot write \"%s\"", name);
      diagnosticLine("unzip: write failed (" + written.message() + ")");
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
  file.earlier = keepAside(file.target, file.folder);
  if (!temp.finishWriting() || !temp.commit(file.target)) {
    dropEarlier(PlacedFile{file.target, file.earlier});
    file.earlier.clear();
    logFormat("unzip: cannot put \"%s\" in place", name);
    file.outcome = UnpackOutcome::kWriteFailed;
    return;
  }
  file.written = true;
  caps.putInPlace(produced);
}

void undoPlacedFile(const PlacedFile& file) {
  if (!file.earlier.empty() && std::rename(file.earlier.c_str(), file.target.c_str()) == 0) return;
  std::error_code ec;
  fs::remove(file.target, ec);
  dropEarlier(file);
}

void dropEarlier(const PlacedFile& file) {
  if (!file.earlier.empty()) ::unlink(file.earlier.c_str());
}

void removeStaleTemporaries(const std::string& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != kTempName.size() || name.compare(0, kTempPrefix.size(), kTempPrefix) != 0) continue;
    std::error_code statusError;
    if (!fs::is_regular_file(it->symlink_status(statusError)) || statusError) continue;
    std::error_code removeError;
    if (fs::remove(it->path(), removeError))
      logFormat("unzip: removed \"%s\" left by an earlier unpacking", name.c_str());
  }
}

bool FileEntryBatch::add(std::unique_ptr<PendingFile> file) {
  assert(file && file->data && file->data->readsOnAnyThread());
  assert(!holds(file->key));
  keys_.insert(file->key);
  pending_.push_back(std::move(file));
  return pending_.size() >= kMaxEntries;
}

void FileEntryBatch::write(const std::function<void(const PendingFile&)>& done) {
  if (pending_.empty()) return;
  pool_.forEach(pending_.size(), [this](std::size_t i) {
    PendingFile& file = *pending_[i];
    try {
      writeFileEntry(file, caps_);
    } catch (const std::exception& e) {
      logFormat("unzip: writing \"%s\" failed: %s", file.record.name.c_str(), e.what());
      file.outcome = UnpackOutcome::kWriteFailed;
    }
  });
  for (const auto& file : pending_) done(*file);
  pending_.clear();
  keys_.clear();
}

}  // namespace tessavo
