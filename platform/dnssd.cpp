/*
 * Publishes one service through Avahi from background threads. The constructor fills a State and
 * starts a short-lived thread for startClient, which creates the poll and the client; when the
 * client reports that it runs, clientCallback has publish add and commit the service. The
 * destructor joins that thread, stops the poll and only then frees the client.
 */
#include "platform/dnssd.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

#include <atomic>
#include <thread>

#include "platform/log.h"
#include "platform/mutex.h"

namespace tessavo {

struct DnsSdPublication::State {
  std::string type;
  std::string domain;
  std::string name;
  uint16_t port = 0;

  Mutex mutex;  // orders the start against the destructor
  bool stopping GUARDED_BY(mutex) = false;
  AvahiThreadedPoll* poll GUARDED_BY(mutex) = nullptr;
  // Set under the mutex before the poll thread starts, then used by the
  // poll's callbacks until avahi_threaded_poll_stop (which joins it), then
  // freed under the mutex by the destructor.
  AvahiClient* client = nullptr;
  AvahiEntryGroup* group = nullptr;
  std::atomic<bool> failureLogged{false};
  std::thread starter;

  // exchange lets just the first failure through, whichever thread meets it; later ones are
  // dropped silently.
  void logFailureOnce(const char* what, int error) {
    if (failureLogged.exchange(true)) return;
    logFormat("DNS-SD publication failed (%s: %s); the service runs on without it", what, avahi_strerror(error));
  }
};

namespace {

using State = DnsSdPublication::State;

// The client pointer can still be null here, because callbacks may run inside avahi_client_new
// before its result is stored.
void groupCallback(AvahiEntryGroup*, AvahiEntryGroupState state, void* userdata) {
  auto* s = static_cast<State*>(userdata);
  if (state == AVAHI_ENTRY_GROUP_COLLISION || state == AVAHI_ENTRY_GROUP_FAILURE) {
    s->logFailureOnce("entry group", s->client ? avahi_client_errno(s->client) : AVAHI_ERR_FAILURE);
  }
}

// Adds the service once the client runs. Called on the poll's thread, or
// inside avahi_client_new (with `client` not yet stored).
void publish(State* s, AvahiClient* client) {
  // The running state can be reported more than once; an existing group means the service was
  // already handled.
  if (s->group) return;
  s->group = avahi_entry_group_new(client, groupCallback, s);
  if (!s->group) return s->logFailureOnce("entry group", avahi_client_errno(client));
  const char* hostName = avahi_client_get_host_name(client);
  // Own name first, then the host name, then a fixed word, so Avahi is not given an empty name.
  const std::string name = !s->name.empty() ? s->name : (hostName ? hostName : "tessavo");
  int error =
      avahi_entry_group_add_service(s->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), name.c_str(),
                                    s->type.c_str(), s->domain.c_str(), nullptr, s->port, nullptr);
  if (error >= 0) error = avahi_entry_group_commit(s->group);
  if (error < 0) s->logFailureOnce("add service", error);
}

void clientCallback(AvahiClient* client, AvahiClientState state, void* userdata) {
  auto* s = static_cast<State*>(userdata);
  if (state == AVAHI_CLIENT_S_RUNNING) {
    publish(s, client);
  } else if (state == AVAHI_CLIENT_FAILURE) {
    s->logFailureOnce("client", avahi_client_errno(client));
  }
}

// Holds the mutex throughout, so the destructor sees either nothing created or the finished poll
// and client.
void startClient(State* s) {
  MutexLock lock(s->mutex);
  if (s->stopping) return;
  s->poll = avahi_threaded_poll_new();
  if (!s->poll) return s->logFailureOnce("poll", AVAHI_ERR_NO_MEMORY);
  int error = 0;
  s->client = avahi_client_new(avahi_threaded_poll_get(s->poll), AvahiClientFlags(0), clientCallback, s, &error);
  if (!s->client) {
    s->logFailureOnce("client", error);
    avahi_threaded_poll_free(s->poll);
    s->poll = nullptr;
    return;
  }
  // Started after s->client is stored, so callbacks on the poll's thread find it set.
  avahi_threaded_poll_start(s->poll);
}

}  // namespace

DnsSdPublication::DnsSdPublication(std::string type, std::string domain, std::string name, uint16_t port)
    : state_(std::make_shared<State>()) {
  state_->type = std::move(type);
  state_->domain = std::move(domain);
  state_->name = std::move(name);
  state_->port = port;
  // The thread captures the shared_ptr by value, which keeps the State alive while it runs.
  state_->starter = std::thread([s = state_] { startClient(s.get()); });
}

DnsSdPublication::~DnsSdPublication() {
  {
    MutexLock lock(state_->mutex);
    state_->stopping = true;
  }
  // Joined without the mutex, since startClient needs it to finish.
  if (state_->starter.joinable()) state_->starter.join();
  MutexLock lock(state_->mutex);
  // The callbacks take no mutex, so waiting for their thread while holding it cannot deadlock. The
  // poll is freed last because the client is built on it.
  if (state_->poll) avahi_threaded_poll_stop(state_->poll);
  if (state_->client) avahi_client_free(state_->client);  // frees the entry group too
  if (state_->poll) avahi_threaded_poll_free(state_->poll);
  state_->group = nullptr;
  state_->client = nullptr;
  state_->poll = nullptr;
}

}  // namespace tessavo
