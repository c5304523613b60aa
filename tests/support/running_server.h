// Test support: an HttpServer running with a given dispatcher on ports the
// system chooses (IPv4 and IPv6), without DNS-SD. Starts in the constructor
// (check started()); stops and closes every connection in the destructor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "http/http_server.h"

namespace tessavo::testing {

// Options for in-process test servers: both ports chosen by the system.
inline HttpServerOptions testServerOptions() {
  HttpServerOptions options;
  options.ipv6Port = 0;
  options.publishDnsSd = false;
  return options;
}

class RunningServer {
 public:
  explicit RunningServer(Dispatcher& dispatcher, HttpServerOptions options = testServerOptions())
      : server_(std::make_unique<HttpServer>(dispatcher, options)) {
    const Status status = server_->start();
    started_ = status.ok();
    error_ = status.message();
  }

  bool started() const { return started_; }
  const std::string& error() const { return error_; }
  uint16_t port() const { return server_->ipv4Port(); }
  uint16_t ipv6Port() const { return server_->ipv6Port(); }
  HttpServer& server() { return *server_; }

 private:
  std::unique_ptr<HttpServer> server_;
  std::string error_;
  bool started_ = false;
};

}  // namespace tessavo::testing
