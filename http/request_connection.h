// One accepted TCP connection of the local HTTP service.
//
// requestConnection reads HTTP/1.1 (and 1.0) requests one after another,
// routes each request's target through the dispatcher as soon as its head is
// complete (with its source: peer address, Origin and Host; a request the
// dispatcher refuses gets 403 and the connection closes), collects a counted body whole for the body intake (checks and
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
#include "http/request_source.h"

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
  // Where the connection is: reading a head, a counted body, the parts of a
  // chunked body, writing a reply, or closed for good.
  enum class Phase { kIdle, kHead, kBody, kChunkSize, kChunkData, kChunkCrlf, kChunkFooter, kWriting, kClosed };

  // Forgets the last request and starts reading the next head.
  void beginRequest();
  // Works through the buffered bytes; issues one read when it needs more.
  void advance();
  // One head line; the head's end leads to routing and the body plan.
  void onHeadLine(const std::string& line);
  // Routes the request, then reads its body or replies.
  void onHeadComplete();
  // Goes on to read the body in `bodyPhase`, after a "100 Continue" when the
  // request asks for one.
  void continueWith(Phase bodyPhase);
  // An HTTP/1.1 request with "Expect: 100-continue".
  bool expectsContinue() const;
  // A chunk size line: the next chunk, the footer, or 400.
  void onChunkSizeLine(const std::string& line);
  // A chunk footer line: counted; the empty one ends the body (code 0).
  void onFooterLine(size_t lineBytes);
  // Reads more bytes into the input buffer.
  void readMore();
  // Reads the next piece of a counted body straight into the body buffer.
  void readBodyPiece();
  // Hands the whole body to the intake and replies with its code.
  void finishBody();
  // Writes the reply for `code` (505 and 404 first, as the request asks).
  void reply(int64_t code);
  // Writes a 400, 403, 404 or 505 reply; `diagnostic` goes to the diagnostic channel.
  void replyError(ErrorStatus status, const char* diagnostic);
  // Writes `bytes` within the write time limit, then closes or reads on.
  void writeReply(std::string bytes, bool closeAfter);
  // The keep-alive rule of the request's version and "Connection" field.
  bool closesAfterReply() const;
  // "Upgrade: WebSocket" with a "Connection" field that holds "Upgrade".
  bool isWebSocketUpgrade() const;
  // Closes the connection unless cancelled within `limit`.
  void armTimer(std::chrono::milliseconds limit);
  void cancelTimer();
  // Closes the socket and reports the end once.
  void close();
  // "requestConnection[%p]: message" on the diagnostic channel.
  void diagnostic(const char* message) const;

  asio::ip::tcp::socket socket_;
  asio::steady_timer timer_;
  tsPrint& dispatcher_;
  Limits limits_;
  EndedHandler ended_;
  asio::ip::address peer_;  // the peer's address, taken when accepted

  Phase phase_ = Phase::kIdle;
  InputBuffer input_;                  // received, not yet consumed
  std::array<char, 16384> scratch_{};  // target of head and chunk reads
  std::string line_;                   // the line just taken
  std::string out_;                    // the reply being written
  uint64_t timerGeneration_ = 0;       // tells a stale timer from the armed one

  // The request under construction.
  RequestHeadParser parser_;
  RequestHead head_;
  RequestSource source_;          // handed to the dispatcher with each call
  uint32_t headerLineCount_ = 0;  // head lines (and chunk footer lines) so far
  uint64_t contentLength_ = 0;    // announced body length; kChunkedLength for chunked
  uint64_t receivedLength_ = 0;
  std::string body_;              // the counted body, handed to the intake whole
  uint64_t chunkSize_ = 0;
  uint64_t chunkReceived_ = 0;
  int64_t resultCode_ = 0;        // decides the reply
};

}  // namespace tessavo
