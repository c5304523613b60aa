#include "tests/zip/free_space_fake.h"

#include <dlfcn.h>
#include <sys/statvfs.h>

#include <mutex>

namespace tessavo::testing {
namespace {

std::mutex mutex;
std::string fakedPath;  // empty while no fake is armed
std::function<void()> onFullLook;
int looksSoFar = 0;

using StatvfsFunction = int (*)(const char*, struct statvfs*);

StatvfsFunction realStatvfs() {
  static const auto real = reinterpret_cast<StatvfsFunction>(::dlsym(RTLD_NEXT, "statvfs"));
  return real;
}

}  // namespace

FullDiskAfterFirstLook::FullDiskAfterFirstLook(std::string path, std::function<void()> onFull) {
  std::lock_guard<std::mutex> lock(mutex);
  fakedPath = std::move(path);
  onFullLook = std::move(onFull);
  looksSoFar = 0;
}

FullDiskAfterFirstLook::~FullDiskAfterFirstLook() {
  std::lock_guard<std::mutex> lock(mutex);
  fakedPath.clear();
  onFullLook = nullptr;
}

int FullDiskAfterFirstLook::looks() const {
  std::lock_guard<std::mutex> lock(mutex);
  return looksSoFar;
}

}  // namespace tessavo::testing

extern "C" int statvfs(const char* __restrict path, struct statvfs* __restrict buf) noexcept {
  using namespace tessavo::testing;
  const int rc = realStatvfs()(path, buf);
  std::function<void()> onFull;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (rc != 0 || fakedPath.empty() || fakedPath != path) return rc;
    if (++looksSoFar == 1) {
      buf->f_bavail = (1ULL << 40) / buf->f_frsize;
      return rc;
    }
    buf->f_bavail = 0;
    onFull = onFullLook;
  }
  if (onFull) onFull();
  return rc;
}
