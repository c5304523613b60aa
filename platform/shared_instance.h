// Shared instances owned by main().
//
// SharedInstance<T> makes one object, owned and destroyed by whoever created
// it (main(), or a test), the process-wide instance of T for as long as the
// SharedInstance guard lives: T's named accessor (shareInstance, getSingleton)
// or the module's free functions read current(). A guard made while another
// is alive stands in for it until the inner guard ends (a test's own folders
// inside a fixture's). current() may be called from any thread; make and end
// guards while no other thread uses the instance.
#pragma once

#include <atomic>

namespace tessavo {

template <typename T>
class SharedInstance {
 public:
  explicit SharedInstance(T& instance) : previous_(current_.exchange(&instance)) {}
  ~SharedInstance() { current_.store(previous_); }
  SharedInstance(const SharedInstance&) = delete;
  SharedInstance& operator=(const SharedInstance&) = delete;

  // The installed instance; null when none is.
  static T* current() { return current_.load(); }

 private:
  T* previous_;
  static inline std::atomic<T*> current_{nullptr};
};

}  // namespace tessavo
