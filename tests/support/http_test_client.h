// Test support: a blocking HTTP/1.1 client over one TCP connection.
//
// Sends raw bytes and reads replies byte-exact, so tests can check status
// lines, header fields and bodies, and whether the server closed the
// connection. One client per thread; every wait has a time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/event_wait.h"

namespace tessavo::testing {

// One reply as read from the wire.
struct HttpReply {
  std::string raw;         // the whole reply bytes: status line, fields, body
  std::string statusLine;  // e.g. "HTTP/1.1 200 OK"
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent
  std::string body;

  // The value of header `name` (any letter case); absent when not sent.
  std::optional<std::string> header(std::string_view name) const;
};

// "METHOD target HTTP/1.1" with a Host field, `extraFields` (each a whole
// "Name: value" line without CR LF) and `body` (with its Content-Length when
// `withLength`).
std::string requestBytes(std::string_view method, std::string_view target,
                         const std::vector<std::string>& extraFields = {}, std::string_view body = {},
                         bool withLength = true);

class HttpTestClient {
 public:
  static constexpr std::chrono::milliseconds kDefaultWait = kEventWait;

  // Connects to `host` (an IPv4 or IPv6 literal) on `port`, from the local
  // address `from` when given (an IPv4 literal, e.g. 127.0.0.2); see connected().
  HttpTestClient(const std::string& host, uint16_t port, const std::string& from = {});
  ~HttpTestClient();
  HttpTestClient(const HttpTestClient&) = delete;
  HttpTestClient& operator=(const HttpTestClient&) = delete;

  bool connected() const { return fd_ >= 0; }

  // Sends all of `bytes`; false when the connection failed.
  bool send(std::string_view bytes);

  // Reads one reply (head, then a body of its Content-Length). Absent when
  // the connection closed or `wait` passed before a whole reply arrived.
  std::optional<HttpReply> readReply(std::chrono::milliseconds wait = kDefaultWait);

  // Sends `request` and reads its reply.
  std::optional<HttpReply> roundTrip(std::string_view request, std::chrono::milliseconds wait = kDefaultWait);

  // True when the server closes the connection within `wait`. Bytes that
  // arrive meanwhile are kept (see unread()).
  bool waitClosed(std::chrono::milliseconds wait = kDefaultWait);

  // Bytes received and not yet consumed by readReply.
  const std::string& unread() const { return buffer_; }

  // Half-closes (no more sending) or closes the connection.
  void shutdownSending();
  void close();

 private:
  // Receives more bytes before `deadline`; false on close, error or time out.
  bool receiveMore(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  bool peerClosed_ = false;
  std::string buffer_;
};

}  // namespace tessavo::testing
