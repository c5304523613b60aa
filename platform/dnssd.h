// DNS-SD publication of the local HTTP service (Avahi client).
//
// A DnsSdPublication advertises one service under the computer's host name
// (an empty name stands for it and is not accepted by Avahi itself) for as
// long as it lives. It never blocks its creator: the daemon is contacted on a
// thread of the publication's own. Without a reachable daemon the failure is
// logged once and nothing else happens. Not for concurrent use: it is created
// once and destroyed once, from any threads but never at the same time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tessavo {

class DnsSdPublication {
 public:
  // Starts publishing `type` (e.g. "_http._tcp.") in `domain` (e.g.
  // "local.") on `port`, named `name` or, when empty, the host name.
  DnsSdPublication(std::string type, std::string domain, std::string name, uint16_t port);
  // Withdraws the service and stops the client.
  ~DnsSdPublication();
  DnsSdPublication(const DnsSdPublication&) = delete;
  DnsSdPublication& operator=(const DnsSdPublication&) = delete;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tessavo
