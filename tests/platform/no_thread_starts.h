// Test helper: while a NoThreadStarts lives, no new thread of this process
// can start (each asks for a stack larger than the address space), so code
// that copes with threads that cannot start can be shown to.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>

namespace tessavo::testing {

class NoThreadStarts {
 public:
  NoThreadStarts() {
    EXPECT_EQ(pthread_getattr_default_np(&saved_), 0);
    pthread_attr_init(&huge_);
    EXPECT_EQ(pthread_attr_setstacksize(&huge_, size_t{1} << 47), 0);
    EXPECT_EQ(pthread_setattr_default_np(&huge_), 0);
  }
  ~NoThreadStarts() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&huge_);
    pthread_attr_destroy(&saved_);
  }
  NoThreadStarts(const NoThreadStarts&) = delete;
  NoThreadStarts& operator=(const NoThreadStarts&) = delete;

 private:
  pthread_attr_t saved_;
  pthread_attr_t huge_;
};

}  // namespace tessavo::testing
