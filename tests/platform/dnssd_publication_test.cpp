// Publication against a DNS-SD responder of the test's own, published from a
// child process whose system bus is the responder's (private_responder.h).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/dnssd.h"
#include "tests/support/dnssd/private_responder.h"
#include "tests/support/event_wait.h"

namespace tessavo {
namespace {

TEST(DnsSdPublicationTest, PublishesTheTypeInLocalUnderTheHostNameOnTheGivenPort) {
  if (!testing::inChild()) {
    testing::PrivateResponder responder;
    if (!responder.up()) GTEST_SKIP() << "no private DNS-SD responder here: " << responder.error();
    return testing::runInChild(responder.childEnvironment());
  }
  std::vector<std::string> found;
  {
    DnsSdPublication publication("_http._tcp.", "local.", "", 40321);
    const auto deadline = std::chrono::steady_clock::now() + testing::kEventWait;
    while (found.empty() && std::chrono::steady_clock::now() < deadline) {
      for (const auto& line : testing::resolvedHttpServices()) {
        if (line.find(";40321;") != std::string::npos) found.push_back(line);
      }
      if (found.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  std::string name(host);
  name = name.substr(0, name.find('.'));
  ASSERT_FALSE(found.empty());
  EXPECT_THAT(found[0], ::testing::StartsWith("=;lo;IPv4;" + name + ";_http._tcp;local;" + name + ".local;"));
}

}  // namespace
}  // namespace tessavo
