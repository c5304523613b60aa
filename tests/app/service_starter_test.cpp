#include "app/service_starter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "http/dispatcher.h"
#include "platform/main_loop.h"
#include "tests/support/http_test_client.h"
#include "tests/support/log_capture.h"
#include "tests/support/running_server.h"

namespace tessavo {
namespace {

TEST(ServiceStarterTest, StartReturnsOnceRunningAndASecondStartIsRefusedAtOnce) {
  MainLoop mainLoop;
  Dispatcher dispatcher{mainLoop};
  ServiceStarter starter(dispatcher, testing::testServerOptions());
  ASSERT_TRUE(starter.startHTTPServer().ok());
  auto server = starter.server();
  ASSERT_TRUE(server);
  EXPECT_TRUE(server->isRunning());

  // Refused before any start thread or wait: the reason is the refusal's, not a failed start's.
  const Status second = starter.startHTTPServer();
  EXPECT_EQ(second.code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(second.message(), "the server was started before");
  EXPECT_EQ(starter.server(), server);

  testing::HttpTestClient client("::1", server->ipv6Port());
  auto reply = client.roundTrip(testing::requestBytes("GET", "/dbAccess/CHK_DB"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "0");
}

TEST(ServiceStarterTest, ListenersThatCannotOpenEndTheWaitWithTheLoggedError) {
  MainLoop mainLoop;
  Dispatcher dispatcher{mainLoop};
  testing::RunningServer holder(dispatcher);
  ASSERT_TRUE(holder.started());
  HttpServerOptions options = testing::testServerOptions();
  options.ipv6Port = holder.ipv6Port();

  testing::LogCapture log;
  ServiceStarter starter(dispatcher, options);
  const Status started = starter.startHTTPServer();
  EXPECT_EQ(started.code(), Status::Code::kIoError);
  EXPECT_THAT(started.message(), ::testing::StartsWith("Error in bind() function"));
  EXPECT_THAT(log.lines(), ::testing::Contains(::testing::StartsWith("Error occurred : Error in bind() function")));
  EXPECT_FALSE(starter.startHTTPServer().ok());  // the failed server object stays; no second start
}

}  // namespace
}  // namespace tessavo
