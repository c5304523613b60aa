#include "platform/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "platform/mutex.h"
#include "tests/platform/no_thread_starts.h"

namespace tessavo {
namespace {

TEST(WorkerPool, EveryPartRunsOnceWhileSeveralCallersShareThePool) {
  WorkerPool pool{"test-pool", 3};
  constexpr size_t kParts = 2000;
  constexpr int kCallers = 4;
  std::vector<std::vector<std::atomic<int>>> runs(kCallers);
  for (auto& r : runs) r = std::vector<std::atomic<int>>(kParts);
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] { pool.forEach(kParts, [&](size_t i) { runs[c][i].fetch_add(1); }); });
  }
  for (auto& caller : callers) caller.join();
  for (int c = 0; c < kCallers; ++c) {
    for (size_t i = 0; i < kParts; ++i) ASSERT_EQ(runs[c][i].load(), 1) << "caller " << c << " part " << i;
  }
}

TEST(WorkerPool, CallerRunsEveryPartWhenNoThreadCanStart) {
  WorkerPool pool{"test-pool", 4};
  std::set<std::thread::id> threads;
  int parts = 0;
  {
    testing::NoThreadStarts noThreads;
    pool.forEach(10, [&](size_t) {
      threads.insert(std::this_thread::get_id());  // one thread only, so no lock
      ++parts;
    });
  }
  EXPECT_EQ(parts, 10);
  EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
  // Once threads can start again, the next call starts them and uses them.
  Mutex mutex;
  std::set<std::thread::id> later;
  std::atomic<int> waiting{0};
  pool.forEach(5, [&](size_t) {
    // Each part waits until all five have started, so five threads take part.
    waiting.fetch_add(1);
    while (waiting.load() < 5) std::this_thread::yield();
    MutexLock lock(mutex);
    later.insert(std::this_thread::get_id());
  });
  EXPECT_EQ(later.size(), 5u);
}

}  // namespace
}  // namespace tessavo
