// The byte stream under one HTTP connection.
//
// The service reads and writes a TCP socket (tcpTransport); the fuzz target
// puts bytes in memory in its place. Completion handlers run later on the
// transport's executor, never inside the call that starts the operation. At
// most one read and one write are pending at a time; writeNow is called only
// while no write is pending. Used on the connection queue only.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/ip/tcp.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>

namespace tessavo {

class ConnectionTransport {
 public:
  using Handler = std::function<void(const std::error_code&, size_t)>;
  virtual ~ConnectionTransport() = default;

  // Reads at least one byte (at most `size`) into `data`, or reports an error
  // (end of stream included). `data` must stay valid until the handler runs.
  virtual void readSome(char* data, size_t size, Handler handler) = 0;

  // Writes all `size` bytes of `data`, or reports an error.
  virtual void write(const char* data, size_t size, Handler handler) = 0;
  // Writes what the stream takes of `head` and then `body` at once, without
  // waiting, and returns how many bytes that was: 0 when it takes none now,
  // or when the transport writes through write() only (this one). An error
  // is left for the write of the rest to report.
  virtual size_t writeNow(std::string_view head, std::string_view body);
  // Writes all of `head` and then all of `body` (both valid until the
  // handler runs), or reports an error. This one joins them and calls
  // write(); a socket writes both pieces as they are, each time as much as
  // it takes.
  virtual void writePieces(std::string_view head, std::string_view body, Handler handler);

  // Ends the sending side (the peer reads the end of the stream).
  virtual void shutdownSend() = 0;

  // Closes the stream; pending operations complete with an error.
  virtual void close() = 0;

  // Where the handlers run; timers of the connection use it too.
  virtual asio::any_io_executor executor() = 0;
};

// A transport over an accepted TCP socket.
std::unique_ptr<ConnectionTransport> tcpTransport(asio::ip::tcp::socket socket);

}  // namespace tessavo
