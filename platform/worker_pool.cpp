#include "platform/worker_pool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <new>
#include <system_error>

namespace tessavo {

// One forEach call. The caller waits until every part has finished; a
// thread that takes the batch later finds no part left and never touches
// `part`, which lives only as long as the call.
struct WorkerPool::Batch {
  Batch(size_t count, const std::function<void(size_t)>& part) : count(count), part(&part) {}
  const size_t count;
  const std::function<void(size_t)>* const part;
  std::atomic<size_t> next{0};  // the first part nobody has taken yet
  Mutex mutex;
  CondVar allDone;
  size_t finished GUARDED_BY(mutex) = 0;
};

WorkerPool::WorkerPool(std::string name, unsigned threads) : name_(std::move(name)), wanted_(threads) {}

WorkerPool::~WorkerPool() {
  std::vector<std::thread> threads;
  {
    MutexLock lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
  }
  queued_.signalAll();
  for (auto& thread : threads) {
    assert(thread.get_id() != std::this_thread::get_id() && "a worker pool destroyed by one of its own parts");
    thread.join();
  }
}

void WorkerPool::work(Batch& batch) {
  while (true) {
    const size_t index = batch.next.fetch_add(1);
    if (index >= batch.count) return;
    (*batch.part)(index);
    MutexLock lock(batch.mutex);
    if (++batch.finished == batch.count) batch.allDone.signalAll();
  }
}

void WorkerPool::startThreads() {
  try {
    while (threads_.size() < wanted_) threads_.emplace_back([this] { threadMain(); });
  } catch (const std::system_error&) {  // no thread now; the caller works alone
  }
}

void WorkerPool::threadMain() {
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  MutexLock lock(mutex_);
  while (true) {
    while (queue_.empty() && !stopping_) queued_.wait(mutex_);
    if (stopping_) return;
    std::shared_ptr<Batch> batch = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    work(*batch);
    lock.lock();
  }
}

void WorkerPool::forEach(size_t count, const std::function<void(size_t)>& part) {
  assert(part && "a worker pool's parts need a function");
  if (count == 0) return;
  auto batch = std::make_shared<Batch>(count, part);
  if (count > 1) {
    MutexLock lock(mutex_);
    startThreads();
    const size_t helpers = std::min(count - 1, threads_.size());
    try {
      for (size_t i = 0; i < helpers; ++i) queue_.push_back(batch);
    } catch (const std::bad_alloc&) {  // fewer helpers; the caller works on
    }
    lock.unlock();
    queued_.signalAll();
  }
  work(*batch);
  MutexLock lock(batch->mutex);
  while (batch->finished < count) batch->allDone.wait(batch->mutex);
}

}  // namespace tessavo
