#include "app/service_starter.h"

#include <cassert>
#include <chrono>
#include <thread>

#include "http/connection_settings.h"
#include "http/dispatcher.h"
#include "platform/log.h"
#include "platform/mutex.h"

namespace tessavo {
namespace {

// Step of the main thread's wait for the running server.
constexpr std::chrono::milliseconds kStartPollInterval{10};

}  // namespace

// State shared by the main thread and the start thread.
struct ServiceStarter::Shared {
  mutable Mutex mutex;
  bool startRequested GUARDED_BY(mutex) = false;
  std::shared_ptr<HttpServer> httpServer_ GUARDED_BY(mutex);
  bool failed GUARDED_BY(mutex) = false;
  std::string error GUARDED_BY(mutex);
};

HttpServerOptions ServiceStarter::serviceOptions(Dispatcher& dispatcher, const Settings& settings) {
  AccessPolicy policy = AccessPolicy::fromSettings(settings);
  HttpServerOptions options;
  options.limits = connectionLimitsFromSettings(settings);
  options.loopbackOnly = policy.loopbackOnly;
  dispatcher.setAccessPolicy(std::move(policy));
  return options;
}

ServiceStarter::ServiceStarter(Dispatcher& dispatcher, HttpServerOptions options)
    : dispatcher_(dispatcher), options_(options), shared_(std::make_shared<Shared>()) {}

ServiceStarter::~ServiceStarter() {
  if (startThread_.joinable()) startThread_.join();
  std::shared_ptr<HttpServer> server;
  {
    MutexLock lock(shared_->mutex);
    server = std::move(shared_->httpServer_);
  }
  server.reset();  // outside the lock: joins the server's queues
}

Status ServiceStarter::startHTTPServer() {
  {
    MutexLock lock(shared_->mutex);
    if (shared_->httpServer_ || shared_->startRequested)
      return Status::invalidArgument("the server was started before");
    shared_->startRequested = true;
  }
  startThread_ = std::thread([this] { startHTTPThread(); });
  while (true) {
    std::this_thread::sleep_for(kStartPollInterval);
    MutexLock lock(shared_->mutex);
    if (shared_->httpServer_ && shared_->httpServer_->isRunning()) return Status();
    if (shared_->failed) return Status::ioError(shared_->error);
  }
}

void ServiceStarter::startHTTPThread() {
  auto server = std::make_shared<HttpServer>(dispatcher_, options_);
  std::shared_ptr<Shared> shared = shared_;
  {
    MutexLock lock(shared->mutex);
    shared->httpServer_ = server;
  }
  server->setType("_http._tcp.");
  const Status started = server->start();
  if (started.ok()) return;
  const std::string& error = started.message();
  logFormat("Error occurred : %s", error.c_str());
  MutexLock lock(shared->mutex);
  shared->failed = true;
  shared->error = error;
}

std::shared_ptr<HttpServer> ServiceStarter::server() const {
  MutexLock lock(shared_->mutex);
  return shared_->httpServer_;
}

}  // namespace tessavo
