// One accepted TCP connection of the local HTTP service.
//
// requestConnection reads HTTP/1.1 (and 1.0) requests one after another,
// routes each request's target through the dispatcher as soon as its head is
// complete, collects a counted body whole for the body intake (checks and
// drops chunked bodies), and writes the reply the result code selects. It
// knows nothing of the endpoints: it decides by method, header fields and
// result code alone.
//
// Every step runs on the one connection queue that all connections of a
// server share (the io_context the socket is bound to), so dispatcher calls
// never overlap. Owned through shared_ptr by the server's connection list and
// by its own pending operations; `ended` is called once, on the queue, when
// the socket has closed for any reason.
#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "http/http_limits.h"
#include "http/input_buffer.h"
#include "http/reply_writer.h"
#include "http/request_head.h"

namespace tessavo {

class tsPrint;

class requestConnection : public std::enable_shared_from_this<requestConnection> {
 public:
  // Time limits of one connection (shortened by tests only).
  struct Limits {
    std::chrono::milliseconds headLineTimeout = http_limits::kHeadLineTimeout;
    std::chrono::milliseconds writeTimeout = http_limits::kWriteTimeout;
  };
  using EndedHandler = std::function<void(requestConnection*)>;

  // Takes the accepted socket (bound to the connection queue's io_context).
  // `dispatcher` must outlive the connection. `ended` may be empty.
  requestConnection(asio::ip::tcp::socket socket, tsPrint& dispatcher, Limits limits, EndedHandler ended);
  requestConnection(const requestConnection&) = delete;
  requestConnection& operator=(const requestConnection&) = delete;

  // Begins reading the first request; a second start does nothing. On the queue.
  void start();

  // Closes the socket (and so ends the connection). On the queue.
  void stop();

 private:
  enum class Phase { kIdle, kHead, kBody, kChunkSize, kChunkData, kChunkCrlf, kChunkFooter, kWriting, kClosed };

  void beginRequest();
  void advance();
  void onHeadLine(const std::string& line);
  void onHeadComplete();
  void onChunkSizeLine(const std::string& line);
  void onFooterLine(size_t lineBytes);
  void readMore();
  void readBodyPiece();
  void finishBody();
  void reply(int64_t code);
  void replyError(ErrorStatus status, const char* diagnostic);
  void writeReply(std::string bytes, bool closeAfter);
  bool closesAfterReply() const;
  bool isWebSocketUpgrade() const;
  void armTimer(std::chrono::milliseconds limit);
  void cancelTimer();
  void close();
  void diagnostic(const char* message) const;

  asio::ip::tcp::socket socket_;
  asio::steady_timer timer_;
  tsPrint& dispatcher_;
  Limits limits_;
  EndedHandler ended_;

  Phase phase_ = Phase::kIdle;
  InputBuffer input_;
  std::array<char, 16384> scratch_{};
  std::string line_;
  std::string out_;
  uint64_t timerGeneration_ = 0;

  // The request under construction.
  RequestHeadParser parser_;
  RequestHead head_;
  uint32_t headerLineCount_ = 0;
  uint64_t contentLength_ = 0;
  uint64_t receivedLength_ = 0;
  std::string body_;
  uint64_t chunkSize_ = 0;
  uint64_t chunkReceived_ = 0;
  int64_t resultCode_ = 0;
};

}  // namespace tessavo
