#include "sync/curl_get_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace tessavo {
namespace {

// The I/O error of `step` on `path`, with the system's reason `error`.
Status failed(const char* step, const std::string& path, int error) {
  return Status::ioError(std::string(step) + " " + path + " failed (" + std::strerror(error) + ")");
}

}  // namespace

Result<ReplyFile> ReplyFile::create(const std::string& folder) {
  std::string path = folder + "/" + kReplyFilePrefix + "XXXXXX";
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return failed("Creating a reply file in", folder, errno);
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

Status ReplyFile::finishWriting(unsigned mode) {
  if (fd_ < 0) return Status();
  Status finished;
  if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) {
    finished = failed("Setting the mode of", path_, errno);
  } else if (::fsync(fd_) != 0) {
    finished = failed("Flushing", path_, errno);
  }
  if (::close(fd_) != 0 && finished.ok()) finished = failed("Closing", path_, errno);
  fd_ = -1;
  return finished;
}

Status ReplyFile::moveTo(const std::string& target) {
  if (path_.empty()) return Status::notFound("The reply file was moved or handed on already");
  if (std::rename(path_.c_str(), target.c_str()) != 0) return failed("Moving a reply file to", target, errno);
  path_.clear();
  return Status();
}

}  // namespace tessavo
