/*
 * Two fields carry the ownership of the temporary file: a non-empty path_ means it must still be
 * unlinked, a non-negative fd_ that it must still be closed. Each step that gives one up resets
 * it, so release can run repeatedly.
 */
#include "sync/curl_get_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace tessavo {

std::optional<ReplyFile> ReplyFile::create(const std::string& folder) {
  std::string path = folder + "/" + kReplyFilePrefix + "XXXXXX";
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return ReplyFile(std::move(path), fd);
}

ReplyFile::ReplyFile(ReplyFile&& other) noexcept
    : path_(std::exchange(other.path_, std::string())), fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

ReplyFile& ReplyFile::operator=(ReplyFile&& other) noexcept {
  if (this != &other) {
    // Closes and unlinks the file held so far, which would otherwise be left behind.
    release();
    path_ = std::exchange(other.path_, std::string());
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

ReplyFile::~ReplyFile() { release(); }

void ReplyFile::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

bool ReplyFile::finishWriting(unsigned mode) {
  if (fd_ < 0) return true;
  bool ok = ::fchmod(fd_, static_cast<mode_t>(mode)) == 0 && ::fsync(fd_) == 0;
  // close stands on the left of && so that it runs even after fchmod or fsync failed.
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  return ok;
}

bool ReplyFile::moveTo(const std::string& target) {
  if (path_.empty() || std::rename(path_.c_str(), target.c_str()) != 0) return false;
  path_.clear();
  return true;
}

}  // namespace tessavo
