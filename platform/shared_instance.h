// Shared instances owned by main().
//
// SharedInstance<T> makes one object, owned and destroyed by whoever created
// it (main(), or a test), the process-wide instance of T for as long as the
// SharedInstance guard lives: T's named accessor (shareInstance, getSingleton)
// reads current(). Installing a second one while one is installed is a
// programming error. current() may be called from any thread; install and
// uninstall while no other thread uses the instance.
#pragma once

#include <atomic>
#include <cassert>

namespace tessavo {

template <typename T>
class SharedInstance {
 public:
  explicit SharedInstance(T& instance) {
    [[maybe_unused]] T* previous = current_.exchange(&instance);
    assert(previous == nullptr);
  }
  ~SharedInstance() { current_.store(nullptr); }
  SharedInstance(const SharedInstance&) = delete;
  SharedInstance& operator=(const SharedInstance&) = delete;

  // The installed instance; null when none is.
  static T* current() { return current_.load(); }

 private:
  static inline std::atomic<T*> current_{nullptr};
};

}  // namespace tessavo
