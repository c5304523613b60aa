// The application's main event loop ("main thread").
//
// An asio::io_context run by main(). The launch, the print run, the save with
// their modal panels, the start of an update pass and every catalogue-client
// callback run here. post and postAfter may be called from any thread.
#pragma once

#include <asio/io_context.hpp>
#include <atomic>
#include <cassert>
#include <chrono>
#include <functional>

namespace tessavo {

class MainLoop {
 public:
  // A loop with no work yet. main() owns the service's one (ServiceContext);
  // a test owns its own.
  MainLoop() = default;
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // Runs `task` on the main loop as soon as it is free.
  void post(std::function<void()> task);

  // Runs `task` on the main loop after `delay` has passed.
  void postAfter(std::chrono::milliseconds delay, std::function<void()> task);

  // Runs the loop on the calling thread until stop() (keeps running while idle).
  void run();

  // Runs queued work until none is ready, then returns (for tests and for a
  // thread that waits on the main thread and still lets main-loop work run).
  void runPending();

  // Makes run() return once the current task is done; a stop before run()
  // makes the next run() return at once. Any thread.
  void stop();

  // True when called on the thread inside run() or runPending().
  bool isCurrentThread() const;
  // Asserts isCurrentThread(): the first line of a function that runs on
  // this loop only (checked where assert() is on).
  void assertCurrentThread() const { assert(isCurrentThread() && "called off its main loop"); }

  asio::io_context& context() { return context_; }

 private:
  mutable asio::io_context context_;
  std::atomic<bool> stopRequested_{false};
};

}  // namespace tessavo
