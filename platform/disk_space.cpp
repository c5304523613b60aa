#include "platform/disk_space.h"

#include <sys/statvfs.h>

namespace tessavo {

std::optional<std::uint64_t> freeDiskBytes(const std::string& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

std::uint64_t minFreeBytes(const Settings& settings) { return settings.number(kMinFreeMib) << 20; }

}  // namespace tessavo
