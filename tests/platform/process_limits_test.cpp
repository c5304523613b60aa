#include "platform/process_limits.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <optional>
#include <string>
#include <thread>

#include "tests/support/child_test.h"
#include "tests/support/resident_memory.h"

namespace tessavo {
namespace {

using testing::residentBytes;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerAllocator = true;
#else
constexpr bool kSanitizerAllocator = false;
#endif

constexpr size_t kReplyBytes = 3u << 20;

long pageFaultsOfThisThread() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// One large reply made as a picture listing makes it: the text grown by
// appends, logged whole, kept as the reply text and written behind its
// head. The page faults it took on this thread.
long faultsOfOneLargeReply(std::optional<std::string>& kept) {
  const long before = pageFaultsOfThisThread();
  std::string listing;
  while (listing.size() < kReplyBytes) listing += "<pictInfo>\n  <pno>12345</pno>\n</pictInfo>\n";
  const std::string logged = "images: " + listing;
  kept = listing;
  const std::string written = "HTTP/1.1 200 OK\r\n\r\n" + *kept;
  EXPECT_EQ(written.size() + logged.size(), 2 * listing.size() + 27);
  return pageFaultsOfThisThread() - before;
}

TEST(Allocator, LargeRepliesReuseTheirPagesAndFreeMemoryGoesBackAfterwards) {
  if (kSanitizerAllocator) GTEST_SKIP() << "the sanitizer's allocator takes no thresholds";
  // The thresholds hold for the whole process: set them in a child of its own.
  if (!testing::inChild()) return testing::runInChild({});
  setUpAllocator();
  const long residentBefore = residentBytes();
  std::thread([] {
    std::optional<std::string> kept;
    const long first = faultsOfOneLargeReply(kept);  // its pages are new
    EXPECT_GT(first, static_cast<long>(kReplyBytes / 4096));
    // The next replies of that size find the pages the last one used:
    // without the thresholds, each maps and faults in its megabytes anew.
    for (int reply = 0; reply < 4; ++reply) EXPECT_LT(faultsOfOneLargeReply(kept), 64) << "reply " << reply;
  }).join();
  returnFreeMemory();
  EXPECT_LT(residentBytes() - residentBefore, static_cast<long>(kReplyBytes));
}

}  // namespace
}  // namespace tessavo
