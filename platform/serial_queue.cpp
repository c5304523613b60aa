/*
 * Runs posted tasks on one thread by keeping an asio context alive with a work guard until
 * destruction.
 */
#include "platform/serial_queue.h"

#include <pthread.h>

#include <asio/post.hpp>
#include <cassert>

namespace tessavo {

SerialQueue::SerialQueue(std::string name)
    : context_(1), work_(asio::make_work_guard(context_)), thread_([this, name = std::move(name)] {
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        context_.run();
      }) {}

SerialQueue::~SerialQueue() {
  assert(!isCurrentThread() && "a serial queue destroyed by one of its own tasks");
  work_.reset();
  // Waiting tasks are dropped, but one already running is not interrupted, so the join below waits
  // for its end.
  context_.stop();
  if (thread_.joinable()) thread_.join();
}

void SerialQueue::post(std::function<void()> task) { asio::post(context_, std::move(task)); }

bool SerialQueue::isCurrentThread() const { return context_.get_executor().running_in_this_thread(); }

}  // namespace tessavo
