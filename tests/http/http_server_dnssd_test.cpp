// The running server's DNS-SD publication, against a responder of the test's
// own; the server runs in a child process whose system bus is the
// responder's (private_responder.h).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "http/dispatcher.h"
#include "http/http_server.h"
#include "platform/main_loop.h"
#include "tests/support/dnssd/private_responder.h"
#include "tests/support/event_wait.h"
#include "tests/support/running_server.h"

namespace tessavo {
namespace {

// The port field of an avahi-browse line ("=;lo;IPv4;name;type;domain;host;address;port;txt").
std::string portField(const std::string& line) {
  size_t start = 0;
  // Each pass moves start just past the next semicolon, so eight passes skip the eight fields
  // before the port. In "=;lo;IPv4;name;type;domain;host;address;8080;" start ends on the 8 of
  // 8080. A line with fewer semicolons leaves start at npos and gives an empty string.
  for (int field = 0; field < 8 && start != std::string::npos; ++field) {
    start = line.find(';', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return {};
  return line.substr(start, line.find(';', start) - start);
}

TEST(HttpServerDnsSdTest, RunningServerIsPublishedWithItsIpv4Port) {
  if (!testing::inChild()) {
    testing::PrivateResponder responder;
    if (!responder.up()) GTEST_SKIP() << "no private DNS-SD responder here: " << responder.error();
    return testing::runInChild(responder.childEnvironment());
  }
  MainLoop mainLoop;
  Dispatcher dispatcher{mainLoop};
  HttpServerOptions options = testing::testServerOptions();
  options.publishDnsSd = true;
  testing::RunningServer server(dispatcher, options);
  ASSERT_TRUE(server.started()) << server.error();
  ASSERT_NE(server.port(), server.ipv6Port());

  std::vector<std::string> ports;
  const auto deadline = std::chrono::steady_clock::now() + testing::kEventWait;
  while (ports.empty() && std::chrono::steady_clock::now() < deadline) {
    for (const auto& line : testing::resolvedHttpServices()) ports.push_back(portField(line));
    if (ports.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(ports.empty()) << "the server was not published";
  for (const auto& port : ports) EXPECT_EQ(port, std::to_string(server.port()));
}

}  // namespace
}  // namespace tessavo
