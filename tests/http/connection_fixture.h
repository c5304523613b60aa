// Test support for the connection tests: a server with recording routes
// on system-chosen ports, a client per connection, and the exact bytes of
// the replies the connection writes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "http/dispatcher.h"
#include "platform/log.h"
#include "tests/http/recording_routes.h"
#include "tests/support/http_test_client.h"
#include "tests/support/log_capture.h"
#include "tests/support/running_server.h"

namespace tessavo::testing {

// The exact bytes of a 200 reply, with its Date value taken from `reply`.
inline std::string okBytes(const HttpReply& reply, const std::string& body) {
  return "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\nDate: " + reply.header("Date").value_or("?") +
         "\r\nAccept-Ranges: bytes\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline std::string errorBytes(const HttpReply& reply, const std::string& statusLine, bool withClose) {
  return statusLine + "\r\nContent-Length: 0\r\nDate: " + reply.header("Date").value_or("?") +
         "\r\nAccept-Ranges: bytes\r\n" + (withClose ? "Connection: close\r\n" : "") + "\r\n";
}

class ConnectionTest : public ::testing::Test {
 protected:
  ConnectionTest() {
    dispatcher_.setCatalogueRoutes(&routes_);
    dispatcher_.setPictureRoutes(&routes_);
    dispatcher_.setPrintRoutes(&routes_);
  }

  HttpServerOptions options() { return testServerOptions(); }

  void startServer(HttpServerOptions opts) {
    server_ = std::make_unique<RunningServer>(dispatcher_, opts);
    ASSERT_TRUE(server_->started()) << server_->error();
  }
  void SetUp() override { startServer(options()); }

  // A client of the IPv4 port, from the loopback address `from` when given.
  std::unique_ptr<HttpTestClient> connect(const std::string& from = {}) {
    auto client = std::make_unique<HttpTestClient>("127.0.0.1", server_->port(), from);
    EXPECT_TRUE(client->connected());
    return client;
  }

  // A fresh connection still gets an answer: the server goes on serving.
  void expectServerStillAnswers() {
    auto other = connect();
    auto reply = other->roundTrip(requestBytes("GET", "/dbAccess/CHK_DB"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "0");
  }

  MainLoop mainLoop_;  // runs the print runs and saves the dispatcher schedules
  RecordingRoutes routes_;
  Dispatcher dispatcher_{mainLoop_};
  std::unique_ptr<RunningServer> server_;
};

}  // namespace tessavo::testing
