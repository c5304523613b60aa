// The stop signals of the process: SIGTERM, SIGINT and SIGHUP.
//
// StopSignals blocks the three signals in the thread that makes it, and so in
// every thread started after it (make it first thing in main, before any
// thread), and waits for them on a thread of its own, which sleeps until one
// comes (SIGRTMIN, blocked too, is kept for waking it at the end). At the first one it
// logs "Stopping on <name>" and runs the stop action set with onStop, which
// must only start the stop (stop the main loop, abort transfers) and return.
// The process then has `grace` to end in order; when it has not by then, or
// at a second stop signal, it logs so and ends at once with status 0 (every
// stored file is written whole or not at all, so nothing is lost). A stop
// signal before any stop action is set ends the process at once. The
// destructor ends the waiting thread; signals stay blocked.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace tessavo {

// How long an ordered stop may take before the process ends at once.
inline constexpr std::chrono::seconds kStopGrace{10};

class StopSignals {
 public:
  explicit StopSignals(std::chrono::milliseconds grace = kStopGrace);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // What the first stop signal starts (any thread; replaces an earlier one;
  // empty: none). Returns once a stop action already running has returned.
  void onStop(std::function<void()> action);

 private:
  void waitForSignals();

  const std::chrono::milliseconds grace_;
  Mutex mutex_;
  std::function<void()> action_ GUARDED_BY(mutex_);
  std::atomic<bool> ending_{false};
  std::thread waiter_;  // last: started once the rest is set
};

// Makes `action` the stop action of `signals` for its own lifetime: declare
// it after the objects the action reaches, so that it is gone before them.
class StopAction {
 public:
  StopAction(StopSignals& signals, std::function<void()> action) : signals_(signals) {
    signals_.onStop(std::move(action));
  }
  ~StopAction() { signals_.onStop({}); }
  StopAction(const StopAction&) = delete;
  StopAction& operator=(const StopAction&) = delete;

 private:
  StopSignals& signals_;
};

}  // namespace tessavo
