// Log lines that a peer can cause at will (a limit hit, a request that is
// logged each time it comes).
//
// A LimitLog writes at most one line per second; lines it holds back are
// counted and named at the end of the next line it writes, as
// " (N more since the last such line)". One LimitLog per kind of line,
// held by the object the line is about (a server, a dispatcher, the update
// pass), so that one object's lines never hold back another's. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/mutex.h"

namespace tessavo {

class LimitLog {
 public:
  // printf-style; the line goes to the service log unless one went out
  // less than a second ago.
  void line(const char* format, ...) __attribute__((format(printf, 2, 3))) EXCLUDES(mutex_);

 private:
  Mutex mutex_;
  std::chrono::steady_clock::time_point last_ GUARDED_BY(mutex_){};
  bool logged_ GUARDED_BY(mutex_) = false;
  uint64_t heldBack_ GUARDED_BY(mutex_) = 0;
};

}  // namespace tessavo
