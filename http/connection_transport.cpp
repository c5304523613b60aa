/*
 * Adapts an asio TCP socket to the transport interface, passing each call on to the socket it
 * owns.
 */
#include "http/connection_transport.h"

#include <asio/write.hpp>

namespace tessavo {
namespace {

class TcpTransport final : public ConnectionTransport {
 public:
  explicit TcpTransport(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

  void readSome(char* data, size_t size, Handler handler) override {
    socket_.async_read_some(asio::buffer(data, size), std::move(handler));
  }
  void write(const char* data, size_t size, Handler handler) override {
    // async_write repeats partial writes until all bytes are sent or an error occurs; a single
    // async_write_some could stop early.
    asio::async_write(socket_, asio::buffer(data, size), std::move(handler));
  }
  void shutdownSend() override {
    // The error_code overload keeps shutdown from throwing when the peer has already disconnected.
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

std::unique_ptr<ConnectionTransport> tcpTransport(asio::ip::tcp::socket socket) {
  return std::make_unique<TcpTransport>(std::move(socket));
}

}  // namespace tessavo
