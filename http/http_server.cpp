#include "http/http_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio/post.hpp>
#include <cassert>
#include <chrono>
#include <future>

#include "http/listen_socket.h"
#include "platform/dnssd.h"
#include "platform/log.h"
#include "platform/process_limits.h"

namespace tessavo {
namespace {

// Pause before accepting again after an accept error (e.g. out of descriptors).
constexpr std::chrono::milliseconds kAcceptRetryDelay{100};
// Accepted sockets that may wait for admission beyond the connection cap,
// and the pause before accepting again once they are reached.
constexpr size_t kAdmissionMargin = 16;
constexpr std::chrono::milliseconds kAdmissionPause{10};

// Connection counts at which memory is handed back: after at least a crowd
// was open, once only a few are left (and when none is left: http_server.h).
constexpr size_t kCrowdOfConnections = 64;
constexpr size_t kFewConnections = 8;

// The peer's address as accepted; the unspecified address when the socket cannot tell.
asio::ip::address peerAddress(const asio::ip::tcp::socket& socket) {
  std::error_code ec;
  const auto endpoint = socket.remote_endpoint(ec);
  return ec ? asio::ip::address() : endpoint.address();
}

// `address` as text for the per-peer count, IPv4-mapped IPv6 addresses as
// IPv4, and whether it is this computer.
std::string peerKey(asio::ip::address address, bool& loopback) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  loopback = address.is_loopback();
  return address.to_string();
}

// Runs `task` on `queue` and waits for it (never from the queue itself,
// which would wait for itself).
void runOn(SerialQueue& queue, std::function<void()> task) {
  assert(!queue.isCurrentThread());
  std::promise<void> done;
  queue.post([&] {
    task();
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace

size_t connectionCapFor(size_t configured, uint64_t descriptors) {
  const uint64_t reserve = std::min<uint64_t>(http_limits::kReservedDescriptors, descriptors / 4);
  const uint64_t available = descriptors > reserve ? descriptors - reserve : 1;
  return static_cast<size_t>(std::max<uint64_t>(1, std::min<uint64_t>(configured, available)));
}

HttpServer::HttpServer(Dispatcher& dispatcher, Options options)
    : dispatcher_(dispatcher), options_(options), budget_(options.limits.bufferBudgetBytes) {}

HttpServer::~HttpServer() {
  runOn(serverQueue_, [this] {
    std::error_code ignored;
    for (auto* listener : {listener4_.get(), listener6_.get()}) {
      if (!listener) continue;
      listener->acceptor.close(ignored);
      listener->retryTimer.cancel();
    }
    listener4_.reset();
    listener6_.reset();
    publication_.reset();
  });
  runOn(connectionQueue_, [this] {
    std::map<HttpConnection*, Entry> live;
    {
      MutexLock lock(connectionsMutex_);
      live.swap(connections_);
    }
    for (auto& [raw, entry] : live) entry.connection->stop();
  });
  // The stopped connections' aborted operations run before this.
  runOn(connectionQueue_, [] {});
}

Status HttpServer::start() {
  Status opened;
  runOn(serverQueue_, [&] { opened = openListeners(); });
  return opened;
}

Status HttpServer::openListeners() {
  assert(serverQueue_.isCurrentThread());
  assert(!running_ && !listener4_ && !listener6_ && "a server is started once");
  const uint64_t descriptors = descriptorLimit();
  maxConnections_ = connectionCapFor(options_.limits.maxConnections, descriptors);
  if (maxConnections_ < options_.limits.maxConnections) {
    logFormat("At most %zu connections are served at once (max_connections %zu): the descriptor limit is %llu",
              maxConnections_.load(), options_.limits.maxConnections, static_cast<unsigned long long>(descriptors));
  }
  const bool loopback = options_.loopbackOnly;
  // On loopback alone the IPv4 socket needs the editor's port too: the IPv6
  // loopback socket takes no IPv4 clients.
  ListenResult v4 = openListenSocket(AF_INET, loopback ? options_.ipv6Port : 0, loopback);
  if (v4.fd < 0) return v4.status;
  uint16_t v6Port = options_.ipv6Port;
  // The editor's port goes to the IPv6 socket; the IPv4 one keeps the system's.
  ListenResult v6 = openListenSocket(AF_INET6, v6Port, loopback);
  if (v6.fd < 0) {
    ::close(v4.fd);
    return v6.status;
  }
  asio::io_context& context = serverQueue_.context();
  auto listener4 = std::make_shared<Listener>(context);
  auto listener6 = std::make_shared<Listener>(context);
  std::error_code ec4;
  std::error_code ec6;
  listener4->acceptor.assign(asio::ip::tcp::v4(), v4.fd, ec4);
  if (ec4) ::close(v4.fd);
  listener6->acceptor.assign(asio::ip::tcp::v6(), v6.fd, ec6);
  if (ec6) ::close(v6.fd);
  if (ec4 || ec6) return Status::ioError("Error in listen() function (" + (ec4 ? ec4 : ec6).message() + ")");
  listener4_ = listener4;
  listener6_ = listener6;
  ipv4Port_ = v4.port;
  ipv6Port_ = v6.port;
  acceptNext(listener4_);
  acceptNext(listener6_);
  running_ = true;
  // Both sockets listen by now: a client that waits for this line can connect on either.
  logFormat("PORT = %d", static_cast<int>(v4.port));
  if (options_.publishDnsSd && !loopback)
    publication_ = std::make_unique<DnsSdPublication>(type_, "local.", "", v4.port);
  return Status();
}

void HttpServer::acceptNext(std::shared_ptr<Listener> listener) {
  assert(serverQueue_.isCurrentThread());
  assert(listener != nullptr);
  Listener& l = *listener;
  l.acceptor.async_accept(connectionQueue_.context(), [this, listener = std::move(listener)](
                                                          const std::error_code& ec, asio::ip::tcp::socket socket) {
    // A closed listener means the server is going away: touch nothing else.
    if (!listener->acceptor.is_open()) return;
    std::chrono::milliseconds pause = kAcceptRetryDelay;
    if (!ec) {
      ++accepted_;
      asio::post(connectionQueue_.context(), [this, socket = std::make_shared<asio::ip::tcp::socket>(
                                                        std::move(socket))]() mutable { admit(std::move(*socket)); });
      if (accepted_.load() < maxConnections_.load() + kAdmissionMargin) return acceptNext(listener);
      pause = kAdmissionPause;
    } else {
      acceptErrorLog_.line("accept failed: %s", ec.message().c_str());
    }
    listener->retryTimer.expires_after(pause);
    listener->retryTimer.async_wait([this, listener](const std::error_code& waited) {
      if (!waited && listener->acceptor.is_open()) acceptNext(listener);
    });
  });
}

void HttpServer::admit(asio::ip::tcp::socket socket) {
  assert(connectionQueue_.isCurrentThread());
  assert(socket.is_open());
  const asio::ip::address reported = peerAddress(socket);
  const asio::ip::address address = options_.peerAddressFor ? options_.peerAddressFor(reported) : reported;
  bool loopback = false;
  std::string peer = peerKey(address, loopback);
  Admission admission;
  size_t open = 0;
  {
    MutexLock lock(connectionsMutex_);
    admission = placeFor(peer, loopback);
    open = connections_.size();
  }
  if (admission.refused) {
    connectionCapLog_.line(
        "Connection from %s closed at once: %zu connections are open (max_connections %zu, %zu "
        "per peer) and none has waited long enough to give way",
        peer.c_str(), open, maxConnections_.load(), options_.limits.maxConnectionsPerPeer);
    std::error_code ignored;
    socket.close(ignored);
    --accepted_;
    return;
  }
  if (admission.givesWay && !admission.givesWayPeer.empty()) {
    connectionCapLog_.line(
        "Connection from %s takes the place of one from %s, which holds the most connections (%zu): %zu "
        "connections are open (max_connections %zu, %zu per peer)",
        peer.c_str(), admission.givesWayPeer.c_str(), admission.givesWayPeerHolds, open, maxConnections_.load(),
        options_.limits.maxConnectionsPerPeer);
  } else if (admission.givesWay) {
    connectionCapLog_.line(
        "Connection from %s takes the place of the quietest open one: %zu connections are open "
        "(max_connections %zu, %zu per peer)",
        peer.c_str(), open, maxConnections_.load(), options_.limits.maxConnectionsPerPeer);
  }
  if (admission.givesWay) admission.givesWay->stop();  // ends it: removeConnection runs now
  std::error_code ignored;
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  auto connection = std::make_shared<HttpConnection>(tcpTransport(std::move(socket)), address, dispatcher_,
                                                     options_.limits, budget_, connectionLimitLogs_,
                                                     [this](HttpConnection* ended) { removeConnection(ended); });
  {
    MutexLock lock(connectionsMutex_);
    connections_.emplace(connection.get(), Entry{connection, std::move(peer), loopback});
    if (connections_.size() >= kCrowdOfConnections) hadCrowd_ = true;
  }
  connection->start();
}

HttpServer::Admission HttpServer::placeFor(const std::string& peer, bool loopback) const {
  assert(!peer.empty() && maxConnections_.load() > 0);
  std::map<std::string, size_t> held;  // open connections by peer
  for (const auto& [raw, entry] : connections_) ++held[entry.peer];
  const size_t fromPeer = held.count(peer) != 0 ? held.at(peer) : 0;
  const bool overTotal = connections_.size() >= maxConnections_.load();
  const bool overPeer = !loopback && fromPeer >= options_.limits.maxConnectionsPerPeer;
  Admission admission;
  if (!overTotal && !overPeer) return admission;
  // The one of `candidates` that gives way first: among those waiting for
  // their peer the one quiet the longest, else (all of them writing) the one
  // whose peer was heard from longest ago; null when none is a candidate.
  const auto quietestOf = [&](const auto& candidates) {
    connectionsMutex_.assertHeld();  // called here only, where placeFor holds it
    HttpConnection* quietest = nullptr;
    for (const auto& [raw, entry] : connections_) {
      if (!candidates(entry)) continue;
      const auto rank = [](HttpConnection* c) { return std::make_pair(!c->waitingForPeer(), c->lastActivity()); };
      if (!quietest || rank(raw) < rank(quietest)) quietest = raw;
    }
    return quietest;
  };
  if (!overPeer) {
    // The address holding the most connections (the first by name among equals) ...
    const auto heaviest = std::max_element(held.begin(), held.end(), [&](const auto& a, const auto& b) {
      return (a.first == peer ? 0 : a.second) < (b.first == peer ? 0 : b.second);
    });
    // ... gives way when it holds more than the newcomer's address would with it.
    if (heaviest != held.end() && heaviest->first != peer && heaviest->second > fromPeer + 1) {
      admission.givesWay = quietestOf([&](const Entry& entry) { return entry.peer == heaviest->first; });
      admission.givesWayPeer = heaviest->first;
      admission.givesWayPeerHolds = heaviest->second;
      return admission;
    }
  }
  // Else the one that has waited longest for its peer, when long enough (over
  // the peer's cap, one of the peer's own).
  const auto now = HttpConnection::Clock::now();
  admission.givesWay = quietestOf([&](const Entry& entry) {
    HttpConnection* c = entry.connection.get();
    return (!overPeer || entry.peer == peer) && c->waitingForPeer() &&
           now - c->lastActivity() >= options_.limits.replaceQuietAfter;
  });
  admission.refused = admission.givesWay == nullptr;
  return admission;
}

void HttpServer::removeConnection(HttpConnection* connection) {
  assert(connectionQueue_.isCurrentThread());
  assert(connection != nullptr);
  bool returnMemory = false;
  {
    std::shared_ptr<HttpConnection> dropped;  // released outside the lock
    MutexLock lock(connectionsMutex_);
    auto it = connections_.find(connection);
    if (it == connections_.end()) return;
    dropped = std::move(it->second.connection);
    connections_.erase(it);
    --accepted_;
    // Once a crowd of connections has gone, or the last connection, the
    // memory they held goes back to the system.
    if (connections_.size() <= kFewConnections && hadCrowd_) {
      hadCrowd_ = false;
      returnMemory = true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (connections_.empty() && now - lastEmptyReturn_ >= kEmptyMemoryReturnEvery) {
      lastEmptyReturn_ = now;
      returnMemory = true;
    }
  }
  // After the connection has gone (its owner may be running it still), so
  // that its own buffers go back too.
  if (returnMemory) asio::post(connectionQueue_.context(), [] { returnFreeMemory(); });
}

size_t HttpServer::connectionCount() const {
  MutexLock lock(connectionsMutex_);
  return connections_.size();
}

}  // namespace tessavo
