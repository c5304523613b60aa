// A small pool of worker threads for work that splits into parts: forEach
// runs the parts on the pool's threads and on the calling thread together.
//
// The threads start on the first forEach (an idle pool holds none) and stay
// until the pool is destroyed; a thread that cannot start is tried again at
// the next forEach. The calling thread works too, so every part runs even
// when no thread could start, or while other callers keep the threads busy.
// forEach may be called from several threads at once; destroy the pool on a
// thread that is not in one of its forEach calls.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace tessavo {

class WorkerPool {
 public:
  // A pool of at most `threads` threads, named `name` (15 bytes kept).
  WorkerPool(std::string name, unsigned threads);
  // Joins the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Calls part(i) once for each i in [0, count), the calls spread over the
  // pool's threads and the caller's, and returns when every call has
  // returned. `part` must not throw.
  void forEach(size_t count, const std::function<void(size_t)>& part) EXCLUDES(mutex_);

 private:
  struct Batch;
  // Runs parts of `batch` until none is left to take.
  static void work(Batch& batch);
  void startThreads() REQUIRES(mutex_);
  void threadMain() EXCLUDES(mutex_);

  const std::string name_;
  const unsigned wanted_;
  mutable Mutex mutex_;  // guards the fields below
  CondVar queued_;       // signalled when a batch is queued or the pool stops
  std::deque<std::shared_ptr<Batch>> queue_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::vector<std::thread> threads_ GUARDED_BY(mutex_);
};

}  // namespace tessavo
