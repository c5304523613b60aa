#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tessavo {
namespace {

// Mode of files written here (the temporary file starts as 0600).
constexpr mode_t kWrittenFileMode = 0644;

// Closes a file descriptor when it goes out of scope.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

Status stepFailed(const std::string& path, const char* step, const std::string& reason) {
  return Status::ioError("Writing " + path + " failed: " + step + " (" + reason + ")");
}

Status stepFailed(const std::string& path, const char* step, int error) {
  return stepFailed(path, step, std::strerror(error));
}

// Gives the temporary file `fd` its mode and `bytes`, flushes it to disk and
// closes it (also on failure).
Status fillTemporaryFile(int fd, std::string_view bytes, const std::string& path) {
  FdGuard guard(fd);
  if (::fchmod(fd, kWrittenFileMode) != 0) return stepFailed(path, "set file mode", errno);
  if (const Status written = writeAll(fd, bytes); !written.ok()) return stepFailed(path, "write", written.message());
  if (::fsync(fd) != 0) return stepFailed(path, "fsync", errno);
  if (::close(guard.release()) != 0) return stepFailed(path, "close", errno);
  return Status();
}

}  // namespace

Status writeAll(int fd, std::string_view bytes) {
  const char* next = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t written = ::write(fd, next, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return Status::ioError(std::strerror(errno));
    }
    next += written;
    left -= static_cast<size_t>(written);
  }
  return Status();
}

// An existing empty file gives an empty string, not an absent result.
std::optional<std::string> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return out.str();
}

Status writeFileAtomically(const std::string& path, std::string_view bytes) {
  // mkstemp replaces the six X in place, so `temp` then holds the real name. Sharing the target's
  // folder keeps the rename within one file system.
  std::string temp = path + ".tmpXXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return stepFailed(path, "create temporary file", errno);
  Status written = fillTemporaryFile(fd, bytes, path);
  if (written.ok() && std::rename(temp.c_str(), path.c_str()) != 0) written = stepFailed(path, "rename", errno);
  if (!written.ok()) {
    std::remove(temp.c_str());
    return written;
  }
  // Make the rename itself durable.
  const size_t slash = path.rfind('/');
  // "a/b" gives "a", "/b" gives "/" and "b" gives ".".
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  FdGuard dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY));
  // The new file is already in place, so a failure here is not reported.
  if (dir.get() >= 0) ::fsync(dir.get());
  return Status();
}

}  // namespace tessavo
