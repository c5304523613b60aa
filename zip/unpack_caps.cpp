#include "zip/unpack_caps.h"

#include <cassert>
#include <utility>

#include "platform/disk_space.h"
#include "platform/log.h"

namespace tessavo {
namespace {

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// More than `ratio` times `compressed` bytes?
bool isOverRatio(std::uint64_t bytes, std::uint64_t compressed, std::uint64_t ratio) {
  return bytes / ratio > compressed;
}

}  // namespace

UnpackCaps::UnpackCaps(const UnpackLimits& limits, std::string archive, std::string root)
    : limits_(limits), archive_(std::move(archive)), root_(std::move(root)) {
  assert(limits.maxRatio > 0);
}

bool UnpackCaps::countEntry() {
  std::uint64_t entries = 0;
  {
    MutexLock lock(mutex_);
    entries = ++listedEntries_;
  }
  if (entries <= limits_.maxEntries) return true;
  stop("it holds more than " + std::to_string(limits_.maxEntries) + " entries (" + kSettingUnpackMaxEntries + ")");
  return false;
}

bool UnpackCaps::listFile(const ZipEntry& entry) {
  const std::uint64_t size = entry.uncompressedSize;
  if (size > limits_.ratioFromBytes && isOverRatio(size, entry.compressedSize, limits_.maxRatio)) {
    stop(ratioText(entry, size));
    return false;
  }
  std::uint64_t total = 0;
  {
    MutexLock lock(mutex_);
    total = listedBytes_ = saturatingAdd(listedBytes_, size);
  }
  if (total <= limits_.maxTotalBytes) return true;
  stop(totalText());
  return false;
}

bool UnpackCaps::listDone() {
  std::uint64_t total = 0;
  {
    MutexLock lock(mutex_);
    total = listedBytes_;
  }
  const auto free = freeDiskBytes(root_);
  if (!free || *free >= saturatingAdd(limits_.minFreeBytes, total)) return true;
  stop(freeSpaceText());
  return false;
}

std::optional<UnpackOutcome> UnpackCaps::checkWritten(const ZipEntry& entry, std::uint64_t produced,
                                                      std::uint64_t piece) {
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
  stop(*why);
  return UnpackOutcome::kOverLimit;
}

void UnpackCaps::putInPlace(std::uint64_t bytes) {
  MutexLock lock(mutex_);
  archiveBytes_ += bytes;
}

bool UnpackCaps::stopped() const {
  MutexLock lock(mutex_);
  return stopped_;
}

void UnpackCaps::stop(const std::string& why) {
  {
    MutexLock lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  logFormat("unzip: \"%s\" is over a limit: %s; nothing of it is kept", archive_.c_str(), why.c_str());
}

std::string UnpackCaps::ratioText(const ZipEntry& entry, std::uint64_t size) const {
  return "entry \"" + entry.name + "\" unpacks to " + std::to_string(size) + " bytes from " +
         std::to_string(entry.compressedSize) + ", more than " + std::to_string(limits_.maxRatio) + " times";
}

std::string UnpackCaps::totalText() const {
  return "it unpacks to more than " + std::to_string(limits_.maxTotalBytes) + " bytes (" + kSettingUnpackMaxBytes + ")";
}

std::string UnpackCaps::freeSpaceText() const {
  return "it would leave less than " + std::to_string(limits_.minFreeBytes >> 20) + " MiB free on the disk";
}

}  // namespace tessavo
