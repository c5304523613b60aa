// The run guard of the catalogue client.
//
// A catalogue update (check pass, then update pass) and a download run use
// the one catalogue client and must not overlap. RunGuard records which of
// them holds the client and keeps the last download request that met an
// update, so that the update hands the guard straight to it when it ends.
// Any thread. The state is one atomic word; `mutex_` guards the kept
// request and orders an update's release against keeping a request.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/mutex.h"

namespace tessavo {

// Poll interval of the update and download workers.
inline constexpr std::chrono::milliseconds kWorkerPollInterval{1000};

// Who holds the guard.
enum class RunState : int {
  kIdle,
  kCheckPass,       // check pass under way
  kAwaitingUpdate,  // check pass ended, the update pass starts on the main loop
  kUpdatePass,      // update pass under way
  kDownloadRun,     // material or template download under way
};

// Everything a download run needs, given in one piece.
struct DownloadRequest {
  int64_t kind = 0;     // a download_kind (99: template download)
  std::string folder;   // material folder name (kind 2; empty: every group of groupId)
  std::string groupId;  // level or top-level group id (kinds 1 to 3)
  std::string partsNo;  // product part number (kind 99)
};

// What beginDownloadOrKeep did with a request.
enum class DownloadStart {
  kStarted,  // the guard is taken: build the queue now
  kKept,     // kept until the update under way ends
  kRefused,  // another download run is under way (logged)
};

class RunGuard {
 public:
  RunState state() const { return static_cast<RunState>(state_.load()); }
  // Moves the guard from `from` to `to`; false when it was not in `from`.
  bool take(RunState from, RunState to);

  // Takes the guard for a download run; false (logged) while an update or
  // another download run is under way.
  bool tryBeginDownloadRun();
  // Releases the guard taken for a download run.
  void endDownloadRun();
  // Takes the guard for a download run (kStarted). While a catalogue update
  // (either pass or the wait between them) is under way, keeps `request` in
  // place of any request kept before (logged) and returns kKept. Refuses
  // (logged) while another download run is under way.
  DownloadStart beginDownloadOrKeep(DownloadRequest request);
  // Ends an update's hold: hands the guard to the kept request, which is
  // returned, or releases it. The caller starts the returned request and
  // then calls keptRequestBuilt.
  std::optional<DownloadRequest> endUpdate();
  // The request handed on by endUpdate has built its queue (or given up).
  void keptRequestBuilt();
  // True from keeping a request until its queue is built.
  bool keptWaiting() const { return keptWaiting_.load(); }

 private:
  std::atomic<int> state_{static_cast<int>(RunState::kIdle)};
  Mutex mutex_;
  std::optional<DownloadRequest> kept_ GUARDED_BY(mutex_);
  std::atomic<bool> keptWaiting_{false};  // set and cleared under mutex_; read by progress queries without it
};

}  // namespace tessavo
