// Lock rules the compiler checks.
//
// Clang's -Wthread-safety analysis reads these attributes and reports, at
// build time, a guarded field touched without its lock, a function called
// without the lock it requires, or a lock left held. Other compilers see
// no-ops. Use them on every field shared between threads (GUARDED_BY), on
// functions that expect a lock held (REQUIRES) or not held (EXCLUDES), and on
// lock types (CAPABILITY, SCOPED_CAPABILITY, ACQUIRE, RELEASE). The mutex
// types that carry them are in platform/mutex.h.
#pragma once

#if defined(__clang__)
#define TESSAVO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TESSAVO_THREAD_ANNOTATION(x)
#endif

// A type that is a lock (a "capability" in clang's terms).
#ifndef CAPABILITY
#define CAPABILITY(name) TESSAVO_THREAD_ANNOTATION(capability(name))
#endif

// A RAII type that holds a lock for its lifetime.
#ifndef SCOPED_CAPABILITY
#define SCOPED_CAPABILITY TESSAVO_THREAD_ANNOTATION(scoped_lockable)
#endif

// The field may be read or written only with the lock held.
#ifndef GUARDED_BY
#define GUARDED_BY(x) TESSAVO_THREAD_ANNOTATION(guarded_by(x))
#endif

// The data the pointer points to may be touched only with the lock held.
#ifndef PT_GUARDED_BY
#define PT_GUARDED_BY(x) TESSAVO_THREAD_ANNOTATION(pt_guarded_by(x))
#endif

// Locks to be taken in this order (this one before / after the listed ones).
#ifndef ACQUIRED_BEFORE
#define ACQUIRED_BEFORE(...) TESSAVO_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#endif
#ifndef ACQUIRED_AFTER
#define ACQUIRED_AFTER(...) TESSAVO_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#endif

// The caller must hold the locks (exclusively / shared) when calling.
#ifndef REQUIRES
#define REQUIRES(...) TESSAVO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#endif
#ifndef REQUIRES_SHARED
#define REQUIRES_SHARED(...) TESSAVO_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#endif

// The function takes the locks and returns with them held.
#ifndef ACQUIRE
#define ACQUIRE(...) TESSAVO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#endif
#ifndef ACQUIRE_SHARED
#define ACQUIRE_SHARED(...) TESSAVO_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#endif

// The function releases the locks, which the caller held.
#ifndef RELEASE
#define RELEASE(...) TESSAVO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#endif
#ifndef RELEASE_SHARED
#define RELEASE_SHARED(...) TESSAVO_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#endif

// The function tries to take the lock; the first argument is the return
// value that means it was taken.
#ifndef TRY_ACQUIRE
#define TRY_ACQUIRE(...) TESSAVO_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#endif

// The caller must not hold the locks (the function takes them itself).
#ifndef EXCLUDES
#define EXCLUDES(...) TESSAVO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#endif

// The function checks at run time that the lock is held and stops otherwise;
// after it, the analysis takes the lock as held.
#ifndef ASSERT_CAPABILITY
#define ASSERT_CAPABILITY(x) TESSAVO_THREAD_ANNOTATION(assert_capability(x))
#endif

// The function returns a reference to the given lock.
#ifndef RETURN_CAPABILITY
#define RETURN_CAPABILITY(x) TESSAVO_THREAD_ANNOTATION(lock_returned(x))
#endif

// Turns the analysis off for one function; say why next to each use.
#ifndef NO_THREAD_SAFETY_ANALYSIS
#define NO_THREAD_SAFETY_ANALYSIS TESSAVO_THREAD_ANNOTATION(no_thread_safety_analysis)
#endif
