// The application delegate: what the process does at launch and at the end.
//
// At launch it starts the HTTP service through the starter it is given; at
// termination it does nothing (sockets and the DNS-SD advertisement end with
// the process). Main thread only.
#pragma once

namespace tessavo {

class ServiceStarter;

class AppDelegate {
 public:
  // Launches through `starter` (not owned; must outlive this object).
  explicit AppDelegate(ServiceStarter& starter) : starter_(starter) {}

  // Non-owning reference to a main window; no part of the service uses it.
  void* window = nullptr;

  // Starts the HTTP service and returns once it listens. False, with a log
  // line naming port 3210, when the listeners could not be opened.
  bool applicationDidFinishLaunching();

  // Nothing is done at termination.
  void applicationWillTerminate() {}

 private:
  ServiceStarter& starter_;
};

}  // namespace tessavo
