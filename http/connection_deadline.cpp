#include "http/connection_deadline.h"

#include <cassert>
#include <utility>

namespace tessavo {
namespace {

double seconds(std::chrono::milliseconds limit) { return static_cast<double>(limit.count()) / 1000.0; }

}  // namespace

ConnectionDeadline::ConnectionDeadline(const asio::any_io_executor& executor, const ConnectionLimits& limits, Logs logs,
                                       std::function<void()> expired)
    : timer_(executor), limits_(limits), logs_(logs), expired_((assert(expired), std::move(expired))) {}

void ConnectionDeadline::arm(Kind kind, const std::shared_ptr<void>& owner) {
  assert(owner != nullptr);
  if (stopped_) return;
  // The idle wait for a next request has the head's time.
  const std::chrono::milliseconds limit = kind == Kind::kBody    ? limits_.bodyIdleTimeout
                                          : kind == Kind::kWrite ? limits_.writeTimeout
                                                                 : limits_.headTimeout;
  deadline_ = Clock::now() + limit;
  set_ = true;
  kind_ = kind;
  // A wait that ends before the deadline is left running: it waits on for
  // the rest when it ends (onWaitEnded).
  if (!waiting_ || deadline_ < expiry_) wait(owner);
}

void ConnectionDeadline::stop() {
  set_ = false;
  stopped_ = true;
  timer_.cancel();  // the wait ends now, and with it its hold on the owner
}

void ConnectionDeadline::wait(std::shared_ptr<void> owner) {
  const uint64_t generation = ++generation_;
  waiting_ = true;
  expiry_ = deadline_;
  timer_.expires_at(deadline_);
  timer_.async_wait([this, owner = std::move(owner), generation](const std::error_code& ec) {
    // A wait replaced by an earlier one is not the current one any more.
    if (generation != generation_) return;
    waiting_ = false;
    if (!ec) onWaitEnded(owner);
  });
}

void ConnectionDeadline::onWaitEnded(const std::shared_ptr<void>& owner) {
  if (!set_ || stopped_) return;
  if (Clock::now() < deadline_) return wait(owner);
  set_ = false;
  switch (kind_) {
    case Kind::kHead:
      logs_.headTime.line("Connection closed: its request head took longer than %.1f s", seconds(limits_.headTimeout));
      break;
    case Kind::kBody:
      logs_.bodyIdle.line("Connection closed: its request body paused for longer than %.1f s",
                          seconds(limits_.bodyIdleTimeout));
      break;
    case Kind::kWrite:
      logs_.writeTime.line("Connection closed: its reply was not taken within %.1f s", seconds(limits_.writeTimeout));
      break;
    case Kind::kIdle:
      break;  // a kept-open connection without a next request: closed quietly
  }
  expired_();
}

}  // namespace tessavo
