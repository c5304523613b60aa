#include "platform/mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace tessavo {
namespace {

// A global Mutex needs no dynamic initialisation (usable from other globals' constructors).
constinit Mutex g_constantInitialised;

// A counter bumped by many threads: a lost update shows a lock that does not
// exclude.
struct Counter {
  Mutex mutex;
  long value GUARDED_BY(mutex) = 0;
  void bump() EXCLUDES(mutex) {
    MutexLock lock(mutex);
    value = value + 1;
  }
};

TEST(MutexTest, LockExcludesOtherThreadsAndRelocksInsideAScope) {
  {
    MutexLock lock(g_constantInitialised);
    EXPECT_TRUE(g_constantInitialised.isHeldByCurrentThread());
    std::thread([] { EXPECT_FALSE(g_constantInitialised.isHeldByCurrentThread()); }).join();
  }
  EXPECT_FALSE(g_constantInitialised.isHeldByCurrentThread());
  Counter counter;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) counter.bump();
    });
  }
  for (auto& thread : threads) thread.join();
  MutexLock lock(counter.mutex);
  EXPECT_EQ(counter.value, 80000);
  lock.unlock();
  std::thread other([&] { counter.bump(); });  // would block forever if unlock() kept it
  other.join();
  lock.lock();
  EXPECT_EQ(counter.value, 80001);
}

TEST(MutexTest, WaiterWakesWhenTheConditionIsSetAndATimedWaitTimesOut) {
  struct Flag {
    Mutex mutex;
    CondVar changed;
    bool ready GUARDED_BY(mutex) = false;
  } flag;
  std::thread setter([&] {
    MutexLock lock(flag.mutex);
    flag.ready = true;
    flag.changed.signalAll();
  });
  {
    MutexLock lock(flag.mutex);
    while (!flag.ready) flag.changed.wait(flag.mutex);
    EXPECT_TRUE(flag.ready);
    flag.mutex.assertHeld();  // the owner record survives the wait
    bool woken = true;        // a spurious wakeup reports true; nobody signals now
    for (int tries = 0; woken && tries < 100; ++tries)
      woken = flag.changed.waitFor(flag.mutex, std::chrono::milliseconds(1));
    EXPECT_FALSE(woken);
    flag.mutex.assertHeld();
  }
  setter.join();
}

}  // namespace
}  // namespace tessavo
