/*
 * Runs posted and delayed tasks on whichever thread drives the io_context. A stop request is also
 * kept in a flag, because restart() would otherwise wipe out a stop made before run().
 */
#include "platform/main_loop.h"

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <memory>

namespace tessavo {

void MainLoop::post(std::function<void()> task) { asio::post(context_, std::move(task)); }

void MainLoop::postAfter(std::chrono::milliseconds delay, std::function<void()> task) {
  auto timer = std::make_shared<asio::steady_timer>(context_, delay);
  // The handler holds the timer itself; without that the timer would be destroyed on return and
  // the wait cancelled.
  timer->async_wait([timer, task = std::move(task)](const std::error_code& ec) {
    if (!ec) task();
  });
}

void MainLoop::run() {
  auto guard = asio::make_work_guard(context_);
  context_.restart();
  // After restart(): a stop() from here on either is seen here or stops run().
  if (stopRequested_.exchange(false)) return;
  context_.run();
  stopRequested_ = false;
}

void MainLoop::runPending() {
  context_.restart();
  context_.poll();
}

void MainLoop::stop() {
  stopRequested_ = true;
  context_.stop();
}

bool MainLoop::isCurrentThread() const { return context_.get_executor().running_in_this_thread(); }

}  // namespace tessavo
