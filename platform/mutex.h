// A mutex, its scoped lock and a condition variable that the compiler checks.
//
// libstdc++'s std::mutex carries no thread-safety attributes, so clang's
// -Wthread-safety cannot follow it. Mutex wraps std::mutex as a capability:
// fields declared GUARDED_BY(mutex_) and functions declared REQUIRES(mutex_)
// are then checked at build time (platform/thread_annotations.h).
//   Mutex      lock()/unlock(); not recursive; assertHeld() tells the analysis
//              (and, in debug builds, checks) that the caller holds it;
//              isHeldByCurrentThread() asks, in every build.
//   MutexLock  holds a Mutex from construction to destruction; unlock() and
//              lock() release and take it again inside the scope.
//   CondVar    wait(mutex) with the mutex held releases it while waiting and
//              takes it again before returning. Wakeups may be spurious:
//              wait in a loop on the condition.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <type_traits>

#include "platform/thread_annotations.h"

namespace tessavo {

class CAPABILITY("mutex") Mutex {
 public:
  // Constant-initialised: a global Mutex is ready before any constructor runs.
  constexpr Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() {
    mutex_.lock();
    owner_.store(currentThread(), std::memory_order_relaxed);
  }

  void unlock() RELEASE() {
    assert(isHeldByCurrentThread());
    owner_.store(0, std::memory_order_relaxed);
    mutex_.unlock();
  }

  // For code the analysis cannot follow (a callback run under the lock):
  // states that the calling thread holds the mutex; debug builds check it.
  void assertHeld() const ASSERT_CAPABILITY(this) { assert(isHeldByCurrentThread()); }

  // True when the calling thread holds the mutex (a thread sees its own
  // record, so the answer about itself is exact).
  bool isHeldByCurrentThread() const { return owner_.load(std::memory_order_relaxed) == currentThread(); }

 private:
  friend class CondVar;
  // pthread_self(), never 0 for a live thread; std::thread::id cannot be
  // constant-initialised.
  static_assert(std::is_integral_v<pthread_t>, "pthread_t is a number on this system");
  static pthread_t currentThread() { return pthread_self(); }

  std::mutex mutex_;
  // The holder (0 when free), written under mutex_; read by isHeldByCurrentThread.
  std::atomic<pthread_t> owner_{0};
};

class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() {
    if (held_) mutex_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Releases the mutex before the end of the scope.
  void unlock() RELEASE() {
    assert(held_);
    mutex_.unlock();
    held_ = false;
  }
  // Takes it again after unlock().
  void lock() ACQUIRE() {
    assert(!held_);
    mutex_.lock();
    held_ = true;
  }

 private:
  Mutex& mutex_;
  bool held_ = true;
};

class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  // Waits until woken (or spuriously). The caller holds `mutex`.
  void wait(Mutex& mutex) REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock = adopt(mutex);
    cv_.wait(lock);
    readopt(mutex, lock);
  }

  // Waits until woken or until `timeout` has passed; false when it passed.
  template <class Rep, class Period>
  bool waitFor(Mutex& mutex, std::chrono::duration<Rep, Period> timeout) REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock = adopt(mutex);
    const bool woken = cv_.wait_for(lock, timeout) == std::cv_status::no_timeout;
    readopt(mutex, lock);
    return woken;
  }

  // Waits until woken or until `deadline`; false when it passed.
  template <class Clock, class Duration>
  bool waitUntil(Mutex& mutex, std::chrono::time_point<Clock, Duration> deadline) REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock = adopt(mutex);
    const bool woken = cv_.wait_until(lock, deadline) == std::cv_status::no_timeout;
    readopt(mutex, lock);
    return woken;
  }

  void signal() { cv_.notify_one(); }
  void signalAll() { cv_.notify_all(); }

 private:
  // Hands the held std::mutex to a unique_lock for the wait and takes it back
  // after, keeping the owner record right across the wait.
  static std::unique_lock<std::mutex> adopt(Mutex& mutex) REQUIRES(mutex) {
    mutex.assertHeld();
    mutex.owner_.store(0, std::memory_order_relaxed);
    return std::unique_lock<std::mutex>(mutex.mutex_, std::adopt_lock);
  }
  static void readopt(Mutex& mutex, std::unique_lock<std::mutex>& lock) REQUIRES(mutex) {
    lock.release();
    mutex.owner_.store(Mutex::currentThread(), std::memory_order_relaxed);
  }

  std::condition_variable cv_;
};

}  // namespace tessavo
