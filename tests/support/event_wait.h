// Test helper: the longest a test waits for an event it expects (a reply, a
// closed connection, a log line, a thread's state). A wait returns as soon as
// its event comes, so the limit costs a passing test nothing; it is generous
// enough for a loaded machine running the suite under a sanitizer, and only
// ends a test whose event never comes.
#pragma once

#include <chrono>

namespace tessavo::testing {

inline constexpr std::chrono::milliseconds kEventWait{30000};

}  // namespace tessavo::testing
