#include "http/http_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <chrono>
#include <future>

#include "http/listen_socket.h"
#include "platform/dnssd.h"
#include "platform/log.h"

namespace tessavo {
namespace {

// Pause before accepting again after an accept error (e.g. out of descriptors).
constexpr std::chrono::milliseconds kAcceptRetryDelay{100};

// Runs `task` on `queue` and waits for it.
void runOn(SerialQueue& queue, std::function<void()> task) {
  std::promise<void> done;
  queue.post([&] {
    task();
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace

HttpServer::HttpServer(tsPrint& dispatcher, Options options) : dispatcher_(dispatcher), options_(options) {}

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
  });
  publication_.reset();
  runOn(connectionQueue_, [this] {
    std::map<requestConnection*, std::shared_ptr<requestConnection>> live;
    {
      std::lock_guard<std::mutex> lock(connectionsMutex_);
      live.swap(connections_);
    }
    for (auto& [raw, connection] : live) connection->stop();
  });
  // The stopped connections' aborted operations run before this.
  runOn(connectionQueue_, [] {});
}

bool HttpServer::start(std::string& error) {
  bool opened = false;
  runOn(serverQueue_, [&] { opened = openListeners(error); });
  return opened;
}

bool HttpServer::openListeners(std::string& error) {
  ListenResult v4 = openListenSocket(AF_INET, 0);
  if (v4.fd < 0) {
    error = v4.error;
    return false;
  }
  uint16_t v6Port = options_.ipv6Port;
  // The editor's port goes to the IPv6 socket; the IPv4 one keeps the system's.
  logFormat("PORT = %d", static_cast<int>(v4.port));
  ListenResult v6 = openListenSocket(AF_INET6, v6Port);
  if (v6.fd < 0) {
    ::close(v4.fd);
    error = v6.error;
    return false;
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
  if (ec4 || ec6) {
    error = "Error in listen() function (" + (ec4 ? ec4 : ec6).message() + ")";
    return false;
  }
  listener4_ = listener4;
  listener6_ = listener6;
  ipv4Port_ = v4.port;
  ipv6Port_ = v6.port;
  acceptNext(listener4_);
  acceptNext(listener6_);
  running_ = true;
  if (options_.publishDnsSd) publication_ = std::make_unique<DnsSdPublication>(type_, "local.", "", v4.port);
  return true;
}

void HttpServer::acceptNext(std::shared_ptr<Listener> listener) {
  Listener& l = *listener;
  l.acceptor.async_accept(connectionQueue_.context(), [this, listener = std::move(listener)](
                                                          const std::error_code& ec, asio::ip::tcp::socket socket) {
    // A closed listener means the server is going away: touch nothing else.
    if (!listener->acceptor.is_open()) return;
    if (!ec) {
      addConnection(std::move(socket));
      return acceptNext(listener);
    }
    logFormat("accept failed: %s", ec.message().c_str());
    listener->retryTimer.expires_after(kAcceptRetryDelay);
    listener->retryTimer.async_wait([this, listener](const std::error_code& waited) {
      if (!waited && listener->acceptor.is_open()) acceptNext(listener);
    });
  });
}

void HttpServer::addConnection(asio::ip::tcp::socket socket) {
  std::error_code ignored;
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  auto connection = std::make_shared<requestConnection>(
      std::move(socket), dispatcher_, options_.limits,
      [this](requestConnection* ended) { removeConnection(ended); });
  {
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    connections_.emplace(connection.get(), connection);
  }
  asio::post(connectionQueue_.context(), [connection] { connection->start(); });
}

void HttpServer::removeConnection(requestConnection* connection) {
  std::shared_ptr<requestConnection> dropped;  // released outside the lock
  std::lock_guard<std::mutex> lock(connectionsMutex_);
  auto it = connections_.find(connection);
  if (it == connections_.end()) return;
  dropped = std::move(it->second);
  connections_.erase(it);
}

size_t HttpServer::connectionCount() const {
  std::lock_guard<std::mutex> lock(connectionsMutex_);
  return connections_.size();
}

}  // namespace tessavo
