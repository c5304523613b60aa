/*
 * Checks the order, delay and stop rules of MainLoop, and that SerialQueue runs tasks from several
 * threads one by one on its own thread. The loop runs on the test's thread until a task or an
 * earlier stop() ends it, while the queue works alongside the test.
 */
#include "platform/main_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/serial_queue.h"

namespace tessavo {
namespace {

TEST(MainLoopTest, PostedTasksRunInOrderAndDelayedOnesAfterTheirDelay) {
  MainLoop loop;
  std::vector<int> order;
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration delayedAt{};
  // Posted first but due last; it also stops the loop, so run() returns only after it.
  loop.postAfter(std::chrono::milliseconds(30), [&] {
    delayedAt = std::chrono::steady_clock::now() - start;
    order.push_back(3);
    loop.stop();
  });
  std::thread other([&] {
    loop.post([&] { order.push_back(1); });
    loop.post([&] { order.push_back(2); });
  });
  other.join();
  loop.run();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_GE(delayedAt, std::chrono::milliseconds(30));
}

// A stop signal may come before the loop runs: that stop is not lost, and
// the loop runs normally when run again.
TEST(MainLoopTest, StopBeforeRunMakesRunReturnAtOnceAndTheNextRunServes) {
  MainLoop loop;
  int ran = 0;
  // This task outlives the first run() unserved and runs in the second, ahead of the task that
  // stops the loop.
  loop.post([&] { ++ran; });
  std::thread stopper([&] { loop.stop(); });
  stopper.join();
  loop.run();  // returns at once
  EXPECT_EQ(ran, 0);
  loop.post([&] { loop.stop(); });
  loop.run();
  EXPECT_EQ(ran, 1);
}

TEST(SerialQueueTest, TasksFromManyThreadsRunOneAtATimeOnTheQueueThread) {
  SerialQueue queue("test-queue");
  std::atomic<int> running{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> done{0};
  std::atomic<int> offThread{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < 250; ++i) {
        queue.post([&] {
          if (!queue.isCurrentThread()) ++offThread;
          // fetch_add returns the earlier count, so anything but 0 means another task is still
          // inside.
          if (running.fetch_add(1) != 0) ++overlaps;
          running.fetch_sub(1);
          ++done;
        });
      }
    });
  }
  // Joining only ensures that all 4 * 250 tasks are posted. The wait for 1000 lets them finish
  // before the counters are read and destroyed.
  for (auto& t : posters) t.join();
  while (done.load() < 1000) std::this_thread::yield();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(offThread.load(), 0);
}

}  // namespace
}  // namespace tessavo
