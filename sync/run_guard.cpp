#include "sync/run_guard.h"

#include "platform/log.h"

namespace tessavo {
namespace {

constexpr const char* kRefusedLog = "Download request ignored: a catalogue update or another download is under way";

}  // namespace

bool RunGuard::take(RunState from, RunState to) {
  int expected = static_cast<int>(from);
  return state_.compare_exchange_strong(expected, static_cast<int>(to));
}

bool RunGuard::tryBeginDownloadRun() {
  if (take(RunState::kIdle, RunState::kDownloadRun)) return true;
  logLine(kRefusedLog);
  return false;
}

void RunGuard::endDownloadRun() { take(RunState::kDownloadRun, RunState::kIdle); }

DownloadStart RunGuard::beginDownloadOrKeep(DownloadRequest request) {
  // An update hands the guard on only under this lock (endUpdate), so a
  // request kept here is never left behind by an update that has just ended.
  MutexLock lock(mutex_);
  for (;;) {
    if (take(RunState::kIdle, RunState::kDownloadRun)) return DownloadStart::kStarted;
    const RunState now = state();
    if (now == RunState::kIdle) continue;  // a download run ended meanwhile
    if (now == RunState::kDownloadRun) {
      logLine(kRefusedLog);
      return DownloadStart::kRefused;
    }
    logLine(kept_ ? "Download request kept in place of the one kept before; it starts when the catalogue update ends"
                  : "Download request kept; it starts when the catalogue update ends");
    kept_ = std::move(request);
    keptWaiting_ = true;
    return DownloadStart::kKept;
  }
}

std::optional<DownloadRequest> RunGuard::endUpdate() {
  MutexLock lock(mutex_);
  if (!kept_) {
    state_ = static_cast<int>(RunState::kIdle);
    return std::nullopt;
  }
  // Straight from the update to the download run: no other request can take
  // the guard in between.
  state_ = static_cast<int>(RunState::kDownloadRun);
  std::optional<DownloadRequest> request = std::move(kept_);
  kept_.reset();
  return request;  // keptWaiting_ stays set until its queue is built
}

void RunGuard::keptRequestBuilt() {
  MutexLock lock(mutex_);
  if (!kept_) keptWaiting_ = false;  // a request kept by a later update still waits
}

}  // namespace tessavo
