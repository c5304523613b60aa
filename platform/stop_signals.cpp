#include "platform/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/log.h"

namespace tessavo {
namespace {

// Exit status of a stop that could not end in order.
constexpr int kExitStopped = 0;

// The signal the destructor wakes the waiting thread with; blocked like the
// stop signals, so it never reaches the process otherwise.
int wakeSignal() { return SIGRTMIN; }

// The stop signals and the wake signal.
sigset_t waitedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, wakeSignal()}) sigaddset(&set, signal);
  return set;
}

// The next waited signal; with `until`, 0 once that time has come.
int nextSignal(const sigset_t& set, const std::chrono::steady_clock::time_point* until = nullptr) {
  for (;;) {
    int signal = -1;
    if (until == nullptr) {
      signal = ::sigwaitinfo(&set, nullptr);
    } else {
      const auto left = std::max(std::chrono::nanoseconds(0), *until - std::chrono::steady_clock::now());
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
      const timespec timeout{static_cast<time_t>(seconds.count()), static_cast<long>((left - seconds).count())};
      signal = ::sigtimedwait(&set, nullptr, &timeout);
      if (signal < 0 && errno == EAGAIN) return 0;
    }
    if (signal > 0) return signal;  // else interrupted (EINTR): wait again
  }
}

}  // namespace

StopSignals::StopSignals(std::chrono::milliseconds grace) : grace_(grace) {
  const sigset_t set = waitedSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  waiter_ = std::thread([this] { waitForSignals(); });
}

StopSignals::~StopSignals() {
  ending_ = true;
  ::pthread_kill(waiter_.native_handle(), wakeSignal());
  waiter_.join();
}

void StopSignals::onStop(std::function<void()> action) {
  MutexLock lock(mutex_);
  action_ = std::move(action);
}

void StopSignals::waitForSignals() {
  const sigset_t set = waitedSignals();
  int first = 0;
  while (first == 0) {
    const int signal = nextSignal(set);
    if (signal != wakeSignal()) {
      first = signal;
    } else if (ending_) {
      return;
    }
  }
  const char* name = sigabbrev_np(first);
  logFormat("Stopping on SIG%s", name ? name : "?");
  {
    // Held while the action runs, so that onStop({}) waits for it: the
    // objects it reaches stay until it has returned.
    MutexLock lock(mutex_);
    if (!action_) ::_exit(kExitStopped);  // nothing to end in order yet
    action_();
  }
  const auto deadline = std::chrono::steady_clock::now() + grace_;
  for (;;) {
    const int signal = nextSignal(set, &deadline);
    if (signal == wakeSignal()) {
      if (ending_) return;  // the process ends in order
      continue;
    }
    if (signal != 0) {
      logLine("A second stop signal: the service ends now");
    } else {
      logFormat("The service did not end within %lld ms of the stop signal; it ends now",
                static_cast<long long>(grace_.count()));
    }
    ::_exit(kExitStopped);
  }
}

}  // namespace tessavo
