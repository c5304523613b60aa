#include "platform/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <string.h>

#include "platform/log.h"

namespace tessavo {
namespace {

// How often the waiting thread looks whether it is to end.
constexpr std::chrono::milliseconds kWaitSlice{100};
// Exit status of a stop that could not end in order.
constexpr int kExitStopped = 0;

sigset_t stopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signal);
  return set;
}

// The next stop signal within `slice`, or 0.
int nextSignal(const sigset_t& set, std::chrono::milliseconds slice) {
  const timespec timeout{0, static_cast<long>(std::chrono::nanoseconds(slice).count())};
  const int signal = ::sigtimedwait(&set, nullptr, &timeout);
  return signal > 0 ? signal : 0;
}

}  // namespace

StopSignals::StopSignals(std::chrono::milliseconds grace) : grace_(grace) {
  const sigset_t set = stopSignalSet();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  waiter_ = std::thread([this] { waitForSignals(); });
}

StopSignals::~StopSignals() {
  ending_ = true;
  waiter_.join();
}

void StopSignals::onStop(std::function<void()> action) {
  MutexLock lock(mutex_);
  action_ = std::move(action);
}

void StopSignals::waitForSignals() {
  const sigset_t set = stopSignalSet();
  int first = 0;
  while (!ending_ && first == 0) first = nextSignal(set, kWaitSlice);
  if (first == 0) return;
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
  while (!ending_) {
    if (nextSignal(set, kWaitSlice) != 0) {
      logLine("A second stop signal: the service ends now");
      ::_exit(kExitStopped);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      logFormat("The service did not end within %lld ms of the stop signal; it ends now",
                static_cast<long long>(grace_.count()));
      ::_exit(kExitStopped);
    }
  }
}

}  // namespace tessavo
