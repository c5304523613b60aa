// The time limits of one HTTP connection, run on one timer.
//
// A connection has one limit running at a time: the wait for a next request
// (kIdle), for the rest of a head once its first byte is in (kHead), for the
// next bytes of a body (kBody), for the peer to take a reply (kWrite). arm()
// starts a limit's time (ConnectionLimits) from now in place of the running
// one; cancel() stops it. When a limit runs out, its line goes to its
// LimitLog (the idle wait ends quietly) and `expired` is called. The deadline
// is the connection's own: the timer waits until it ends, or for an earlier
// one, and waits on when the deadline moved later meanwhile, so that
// re-arming per request does not touch the timer. A wait holds the `owner`
// given to arm until it ends; stop() ends the wait now, and arm does nothing
// after it. Used on the connection queue only.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "http/http_limits.h"
#include "platform/limit_log.h"

namespace tessavo {

class ConnectionDeadline {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Kind { kIdle, kHead, kBody, kWrite };
  // Where the lines of the limits go (shared by a server's connections).
  struct Logs {
    LimitLog& headTime;
    LimitLog& bodyIdle;
    LimitLog& writeTime;
  };

  // The timer runs on `executor`, where `expired` is called. `limits` and
  // the logs must outlive the deadline.
  ConnectionDeadline(const asio::any_io_executor& executor, const ConnectionLimits& limits, Logs logs,
                     std::function<void()> expired);

  // Starts the limit of `kind` from now; `owner` is held while the timer waits.
  void arm(Kind kind, const std::shared_ptr<void>& owner);
  // No limit runs until the next arm.
  void cancel() { set_ = false; }
  // Cancels for good and ends the timer's wait.
  void stop();

 private:
  // Waits for deadline_ (in place of a later wait).
  void wait(std::shared_ptr<void> owner);
  // A wait has ended: waits on, or logs and expires for the limit that ran out.
  void onWaitEnded(const std::shared_ptr<void>& owner);

  asio::steady_timer timer_;
  const ConnectionLimits& limits_;
  const Logs logs_;
  const std::function<void()> expired_;
  Kind kind_ = Kind::kIdle;
  Clock::time_point deadline_{};  // when the armed limit runs out
  bool set_ = false;              // a limit is armed
  bool stopped_ = false;          // stop was called
  bool waiting_ = false;          // the timer waits (until expiry_)
  Clock::time_point expiry_{};    // when the current wait ends
  uint64_t generation_ = 0;       // tells a replaced wait from the current one
};

}  // namespace tessavo
