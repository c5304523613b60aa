#include "platform/dnssd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/log_capture.h"

namespace tessavo {
namespace {

// With no DNS-SD daemon (the usual case on build machines) the failure is
// logged once; with one, the service is published without a failure line.
// Either way neither creation nor destruction waits for the daemon.
TEST(DnsSdPublicationTest, NeverBlocksItsCreatorAndLogsAFailureAtMostOnce) {
  testing::LogCapture log;
  const auto before = std::chrono::steady_clock::now();
  auto publication = std::make_unique<DnsSdPublication>("_http._tcp.", "local.", "", 40000);
  // A creation that waited for the daemon would wait for its D-Bus reply (25 s) or for ever.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  publication.reset();
  const std::vector<std::string> failures = log.linesWith("DNS-SD publication failed");
  EXPECT_LE(failures.size(), 1u);
  for (const auto& line : failures) EXPECT_NE(line.find("the service runs on without it"), std::string::npos);
}

}  // namespace
}  // namespace tessavo
