#include "http/connection_transport.h"

#include <sys/socket.h>

#include <array>
#include <asio/write.hpp>
#include <string>

namespace tessavo {
namespace {

class TcpTransport final : public ConnectionTransport {
 public:
  explicit TcpTransport(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

  void readSome(char* data, size_t size, Handler handler) override {
    socket_.async_read_some(asio::buffer(data, size), std::move(handler));
  }
  void write(const char* data, size_t size, Handler handler) override {
    asio::async_write(socket_, asio::buffer(data, size), std::move(handler));
  }
  size_t writeNow(const char* data, size_t size) override {
    const ssize_t sent = ::send(socket_.native_handle(), data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    return sent > 0 ? static_cast<size_t>(sent) : 0;
  }
  void writePieces(std::string_view head, std::string_view body, Handler handler) override {
    const std::array<asio::const_buffer, 2> pieces{asio::buffer(head.data(), head.size()),
                                                   asio::buffer(body.data(), body.size())};
    asio::async_write(socket_, pieces, std::move(handler));
  }
  void shutdownSend() override {
    std::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  }
  void close() override {
    std::error_code ignored;
    socket_.close(ignored);
  }
  asio::any_io_executor executor() override { return socket_.get_executor(); }

 private:
  asio::ip::tcp::socket socket_;
};

}  // namespace

size_t ConnectionTransport::writeNow(const char*, size_t) { return 0; }

void ConnectionTransport::writePieces(std::string_view head, std::string_view body, Handler handler) {
  auto joined = std::make_shared<std::string>(head);
  joined->append(body);
  write(joined->data(), joined->size(),
        [joined, handler = std::move(handler)](const std::error_code& ec, size_t n) { handler(ec, n); });
}

std::unique_ptr<ConnectionTransport> tcpTransport(asio::ip::tcp::socket socket) {
  return std::make_unique<TcpTransport>(std::move(socket));
}

}  // namespace tessavo
