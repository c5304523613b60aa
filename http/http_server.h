// The HTTP server: two listening sockets and the live connections.
//
// IPv4 listens on 0.0.0.0 with a port the system chooses (logged as
// "PORT = %d"); IPv6 listens on :: on port 3210, IPv4-mapped clients allowed.
// Loopback only: IPv4 on 127.0.0.1 and IPv6 on ::1, both on port 3210 (an
// IPv6 loopback socket takes no IPv4 clients), and no DNS-SD. The "PORT = %d"
// line is logged once both sockets listen, so it tells a client it can connect.
// Accepting runs on the server queue; every connection is served on the one
// connection queue, so dispatcher calls never overlap. Open connections are
// capped in total (at most what the descriptor limit leaves, see
// http_limits) and per peer address other than loopback. Over the total cap,
// when another address holds more connections than the newcomer's would, the
// quietest of the address holding the most gives way at once, so that a flood
// from one address never locks out another; otherwise (and over a peer's own
// cap, among its own) the connection that has waited longest for its peer
// gives way, or the newcomer is closed at once when none has waited long
// enough. Memory freed by ended connections goes back to the system once a
// crowd of them has gone and whenever the last one has (at most once in
// kEmptyMemoryReturnEvery). Accept errors are logged
// at most once a second; accepting goes on. Once running, the
// service is published by DNS-SD with the IPv4 port (unless switched off).
//
// Create, start and destroy it on one thread (not one of its queues);
// isRunning and the port getters may be called from any thread.
#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "http/buffer_budget.h"
#include "http/http_connection.h"
#include "http/http_limits.h"
#include "platform/mutex.h"
#include "platform/serial_queue.h"
#include "platform/status.h"

namespace tessavo {

class DnsSdPublication;
class Dispatcher;

// Memory goes back to the system when no connection is left at most this
// often: a client that opens a connection per request would otherwise make
// the allocator give it back, and fault it in again, at each one.
inline constexpr std::chrono::seconds kEmptyMemoryReturnEvery{1};

// The cap on open connections: `configured`, lowered so that the descriptor
// limit `descriptors` keeps its reserve (http_limits) free; at least 1.
size_t connectionCapFor(size_t configured, uint64_t descriptors);

// How a server listens (tests use port 0 and no DNS-SD).
struct HttpServerOptions {
  uint16_t ipv6Port = http_limits::kEditorPort;  // 0: chosen by the system
  bool publishDnsSd = true;
  bool loopbackOnly = false;  // 127.0.0.1 and ::1 only; no DNS-SD then
  ConnectionLimits limits;
  // The address a connection counts as coming from, given the one its socket
  // reports (tests let loopback clients stand for other computers); empty:
  // that address itself.
  std::function<asio::ip::address(const asio::ip::address&)> peerAddressFor;
};

class HttpServer {
 public:
  using Options = HttpServerOptions;

  // A server not yet started. `dispatcher` must outlive it.
  explicit HttpServer(Dispatcher& dispatcher, Options options = {});
  // Closes the listeners and every connection, then stops the queues.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // The DNS-SD service type (set before start).
  void setType(std::string type) { type_ = std::move(type); }

  // Opens both listeners on the server queue and starts accepting. On failure
  // an I/O error with the failing step's reason (for example "Error in
  // bind() function (port 3210: Address already in use)"). Call once.
  Status start();

  // True once the listeners are open and accepting.
  bool isRunning() const { return running_.load(); }

  // The ports the listeners are bound to (0 before start).
  uint16_t ipv4Port() const { return ipv4Port_.load(); }
  uint16_t ipv6Port() const { return ipv6Port_.load(); }

  // Number of live connections.
  size_t connectionCount() const EXCLUDES(connectionsMutex_);

  // The cap on open connections in force (set by start).
  size_t maxConnections() const { return maxConnections_.load(); }

  // The buffer budget shared by the connections.
  const BufferBudget& budget() const { return budget_; }

 private:
  // One listening socket with its accept-retry timer. Shared with the
  // pending accepts so that a late completion never meets a freed acceptor.
  struct Listener {
    explicit Listener(asio::io_context& context) : acceptor(context), retryTimer(context) {}
    asio::ip::tcp::acceptor acceptor;
    asio::steady_timer retryTimer;
  };

  // Opens IPv4 (system port) and IPv6 listeners, starts accepting, sets the
  // running flag and starts DNS-SD. On the server queue.
  Status openListeners();
  // Accepts the next connection on `listener`; after an error, retries later.
  void acceptNext(std::shared_ptr<Listener> listener);
  // One open connection and its peer.
  struct Entry {
    std::shared_ptr<HttpConnection> connection;
    std::string peer;       // the peer's address (IPv4-mapped ones as IPv4)
    bool loopback = false;  // the peer is this computer
  };

  // Admits a new connection on the connection queue: within the caps, or in
  // place of one that gives way, or closed at once.
  void admit(asio::ip::tcp::socket socket) EXCLUDES(connectionsMutex_);
  // What one more connection from a peer takes.
  struct Admission {
    HttpConnection* givesWay = nullptr;  // the open connection to close (null: none)
    std::string givesWayPeer;            // its peer, when it is the address holding the most
    size_t givesWayPeerHolds = 0;        // and how many that address holds
    bool refused = false;                // no way to fit it: the new one is closed
  };
  // See the header comment. Under the lock.
  Admission placeFor(const std::string& peer, bool loopback) const REQUIRES(connectionsMutex_);
  // Drops an ended connection from the list (on the connection queue).
  void removeConnection(HttpConnection* connection) EXCLUDES(connectionsMutex_);

  Dispatcher& dispatcher_;  // not owned
  Options options_;
  BufferBudget budget_;
  // This server's limit lines (at most one of a kind a second), its
  // connections' among them.
  ConnectionLimitLogs connectionLimitLogs_;
  LimitLog acceptErrorLog_;
  LimitLog connectionCapLog_;
  std::string type_ = "_http._tcp.";  // DNS-SD service type

  SerialQueue connectionQueue_{"tessavo-conn"};  // every connection, one at a time
  SerialQueue serverQueue_{"tessavo-server"};    // listeners and accepting
  // Used on the server queue only.
  std::shared_ptr<Listener> listener4_;
  std::shared_ptr<Listener> listener6_;
  std::unique_ptr<DnsSdPublication> publication_;  // set once running (unless switched off)

  mutable Mutex connectionsMutex_;
  std::map<HttpConnection*, Entry> connections_ GUARDED_BY(connectionsMutex_);
  bool hadCrowd_ GUARDED_BY(connectionsMutex_) =
      false;  // a crowd of connections was open since memory was last returned
  // When memory was last returned because no connection was left.
  std::chrono::steady_clock::time_point lastEmptyReturn_ GUARDED_BY(connectionsMutex_);
  // Sockets accepted and not yet closed (admitted or waiting for admission);
  // accepting pauses while they fill the cap and a margin.
  std::atomic<size_t> accepted_{0};
  std::atomic<size_t> maxConnections_{0};

  std::atomic<bool> running_{false};
  std::atomic<uint16_t> ipv4Port_{0};
  std::atomic<uint16_t> ipv6Port_{0};
};

}  // namespace tessavo
