// A serial work queue: one asio::io_context run by one thread of its own.
//
// Tasks posted to it run one at a time, in order. Sockets and timers bound to
// context() complete on the queue's thread. Create and destroy it on one
// thread; post may be called from any thread.
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <functional>
#include <string>
#include <thread>

namespace tessavo {

class SerialQueue {
 public:
  // Starts the queue's thread. `name` is given to the thread (15 bytes kept).
  explicit SerialQueue(std::string name);
  // Stops the queue and joins its thread; tasks not yet run are dropped.
  // Not from one of the queue's own tasks (asserted).
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // Runs `task` on the queue's thread after the tasks posted before it.
  void post(std::function<void()> task);

  // True when called on the queue's own thread: assert(queue.isCurrentThread())
  // at the top of a function that runs on this queue only.
  bool isCurrentThread() const;

  asio::io_context& context() { return context_; }

 private:
  mutable asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace tessavo
