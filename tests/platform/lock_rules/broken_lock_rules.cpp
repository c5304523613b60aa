// Must NOT compile under clang -Wthread-safety -Werror: each function breaks
// one lock rule. scripts/test-sanitizers.sh (locks) compiles it and fails when
// the compiler accepts it, i.e. when the annotations stopped being checked.
#include "platform/mutex.h"

namespace tessavo {

struct Shared {
  Mutex mutex;
  int value GUARDED_BY(mutex) = 0;

  void needsLock() REQUIRES(mutex) { value = 1; }

  void writesWithoutLock() { value = 2; }
  void callsWithoutLock() { needsLock(); }
  void leavesLockHeld() { mutex.lock(); }
};

}  // namespace tessavo
