#include "http/connection_transport.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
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
  size_t writeNow(std::string_view head, std::string_view body) override {
    iovec pieces[2] = {{const_cast<char*>(head.data()), head.size()}, {const_cast<char*>(body.data()), body.size()}};
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = body.empty() ? 1 : 2;
    const ssize_t sent = ::sendmsg(socket_.native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    return sent > 0 ? static_cast<size_t>(sent) : 0;
  }
  void writePieces(std::string_view head, std::string_view body, Handler handler) override {
    // Not asio::async_write, which hands the socket at most 64 KiB at a time:
    // each time as much as the socket takes.
    writeRest(std::make_shared<PiecesWrite>(PiecesWrite{head, body, 0, std::move(handler)}));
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
  // A write of two pieces under way.
  struct PiecesWrite {
    std::string_view head;
    std::string_view body;
    size_t written = 0;  // bytes of head and body written so far
    Handler handler;
  };

  void writeRest(std::shared_ptr<PiecesWrite> write) {
    const size_t inHead = std::min(write->written, write->head.size());
    const size_t inBody = write->written - inHead;
    const std::array<asio::const_buffer, 2> rest{
        asio::buffer(write->head.data() + inHead, write->head.size() - inHead),
        asio::buffer(write->body.data() + inBody, write->body.size() - inBody)};
    socket_.async_write_some(rest, [this, write](const std::error_code& ec, size_t n) {
      write->written += n;
      if (ec || write->written == write->head.size() + write->body.size()) {
        return write->handler(ec, write->written);
      }
      writeRest(write);
    });
  }

  asio::ip::tcp::socket socket_;
};

}  // namespace

size_t ConnectionTransport::writeNow(std::string_view, std::string_view) { return 0; }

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
