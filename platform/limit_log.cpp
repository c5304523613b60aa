#include "platform/limit_log.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/log.h"

namespace tessavo {
namespace {

constexpr std::chrono::seconds kLineInterval{1};

}  // namespace

void LimitLog::line(const char* format, ...) {
  uint64_t heldBack = 0;
  {
    MutexLock lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (logged_ && now - last_ < kLineInterval) {
      ++heldBack_;
      return;
    }
    logged_ = true;
    last_ = now;
    heldBack = heldBack_;
    heldBack_ = 0;
  }
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string message(text);
  if (heldBack > 0) {
    char more[64];
    std::snprintf(more, sizeof more, " (%" PRIu64 " more since the last such line)", heldBack);
    message += more;
  }
  logLine(message);
}

}  // namespace tessavo
