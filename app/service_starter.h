// The service starter: creates and starts the HTTP server.
//
// ServiceStarter holds the one HTTP server of the process (httpServer_).
// startHTTPServer, on the main thread, starts a short-lived start thread
// that creates and starts the server (startHTTPThread) and waits in steps of
// 10 ms until the server runs. Shared state between the two threads is
// guarded. The destructor joins the start thread and then destroys the server,
// which stops its listeners, connections and queues.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "http/http_server.h"
#include "platform/status.h"

namespace tessavo {

class Settings;
class Dispatcher;

class ServiceStarter {
 public:
  // The service's own listener options: port 3210, DNS-SD on, connection
  // limits from `settings`. Reads the access settings (listen,
  // allowed_origins) into the options and into `dispatcher`.
  static HttpServerOptions serviceOptions(Dispatcher& dispatcher, const Settings& settings);

  // A starter for `dispatcher` (which must outlive the server) with
  // `options` (tests use OS-chosen ports).
  ServiceStarter(Dispatcher& dispatcher, HttpServerOptions options);
  // Waits for the start thread, then stops and destroys the server.
  ~ServiceStarter();
  ServiceStarter(const ServiceStarter&) = delete;
  ServiceStarter& operator=(const ServiceStarter&) = delete;

  // Main thread. Ok once the server runs. Not ok at once when a server
  // object already exists (a second call changes nothing), and not ok, with
  // the server's reason ("Error in bind() function ..."), when the start
  // failed, instead of waiting for ever.
  Status startHTTPServer();

  // The start thread's work: creates the server, sets its DNS-SD type and
  // starts it; a failure is logged as "Error occurred : %@".
  void startHTTPThread();

  // The server (empty before start). Shared so that tests can read ports.
  std::shared_ptr<HttpServer> server() const;

  struct Shared;

 private:
  Dispatcher& dispatcher_;
  HttpServerOptions options_;
  std::shared_ptr<Shared> shared_;
  std::thread startThread_;  // joined by the destructor
};

}  // namespace tessavo
