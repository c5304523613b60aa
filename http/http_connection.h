// One accepted connection of the local HTTP service.
//
// HttpConnection reads HTTP/1.1 (and 1.0) requests one after another,
// routes each request's target through the dispatcher as soon as its head is
// complete (with its source: peer address, Origin and Host; a request the
// dispatcher refuses gets 403 and the connection closes), collects a counted
// body whole for the body intake when the dispatcher keeps that path's
// bodies (others, and chunked bodies, are checked and dropped as they
// arrive), and writes the reply the result code selects. It knows nothing of
// the endpoints: it decides by method, header fields, result code and the
// dispatcher's keepsBody alone.
//
// Bounds: the whole head must arrive within the head time limit, every body
// read within the idle limit, every reply be taken within the write limit
// (ConnectionLimits, run by ConnectionDeadline); a kept body over its size
// limit is answered 413, and head or body bytes the shared BufferBudget
// cannot take 503, both with a log line and the connection closed.
//
// Every step runs on the one connection queue that all connections of a
// server share (the transport's executor), so dispatcher calls never overlap.
// Owned through shared_ptr by the server's connection list and by its own
// pending operations; `ended` is called once, on the queue, when the
// transport has closed for any reason.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "http/buffer_budget.h"
#include "http/chunked_body.h"
#include "http/connection_deadline.h"
#include "http/connection_transport.h"
#include "http/http_limits.h"
#include "http/input_buffer.h"
#include "http/reply_writer.h"
#include "http/request_head.h"
#include "http/request_source.h"
#include "platform/limit_log.h"

namespace tessavo {

class Dispatcher;

// The limit lines of one server's connections: one LimitLog for each kind of
// limit, so that each server writes at most one line of a kind a second.
// Owned by the server and shared by its connections.
struct ConnectionLimitLogs {
  LimitLog headTime;   // the whole head took longer than its time
  LimitLog bodyIdle;   // a body read waited longer than the idle limit
  LimitLog writeTime;  // a reply was not taken within the write limit
  LimitLog bodySize;   // a kept body over its size limit (413)
  LimitLog budget;     // head or body bytes the buffer budget cannot take (503)
};

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  using Clock = std::chrono::steady_clock;
  using EndedHandler = std::function<void(HttpConnection*)>;

  // `peer` is the address the transport is connected to. `dispatcher`,
  // `budget` and `limitLogs` must outlive the connection. `ended` may be empty.
  HttpConnection(std::unique_ptr<ConnectionTransport> transport, asio::ip::address peer, Dispatcher& dispatcher,
                 const ConnectionLimits& limits, BufferBudget& budget, ConnectionLimitLogs& limitLogs,
                 EndedHandler ended);
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;
  ~HttpConnection();

  // Begins reading the first request; a second start does nothing. On the queue.
  void start();

  // Closes the transport (and so ends the connection). On the queue.
  void stop();

  // True while the connection waits for bytes from its peer (a head, a body);
  // false before start, while a reply is written, and once closed. On the queue.
  bool waitingForPeer() const;
  // When the peer's last bytes arrived (the start, before any). On the queue.
  Clock::time_point lastActivity() const { return lastActivity_; }

 private:
  // Where the connection is: reading a head, a kept or dropped counted body,
  // a chunked body, writing a reply, or closed for good.
  enum class Phase { kIdle, kHead, kBody, kDropBody, kChunked, kWriting, kClosed };

  // Forgets the last request and starts reading the next head.
  void beginRequest();
  // Works through the buffered bytes; issues one read when it needs more.
  // Called again while it runs (a reply written at once), it runs its steps
  // once more when they return, instead of nesting.
  void advance();
  // The steps of advance.
  void advanceSteps();
  // One head line; the head's end leads to routing and the body plan.
  void onHeadLine(std::string_view line);
  // Routes the request, then reads its body or replies.
  void onHeadComplete();
  // Plans a counted body of `length` bytes: kept (within its limits) or dropped.
  void planCountedBody(uint64_t length);
  // Goes on to read the body in `bodyPhase`, after a "100 Continue" when the
  // request asks for one.
  void continueWith(Phase bodyPhase);
  // An HTTP/1.1 request with "Expect: 100-continue".
  bool expectsContinue() const;
  // Reads more bytes into the input buffer.
  void readMore();
  // Reads the next piece of a kept body straight into the body buffer.
  void readBodyPiece();
  // Hands the body (empty when dropped) to the intake and replies with its code.
  void finishBody();
  // Writes the reply for `code` (505 and 404 first, as the request asks).
  void reply(int64_t code);
  // Writes an error reply; `diagnostic` goes to the diagnostic channel.
  void replyError(ErrorStatus status, const char* diagnostic);
  // Writes out_ and then `body` within the write time limit, then closes or
  // reads on (replyWritten).
  void writeReply(bool closeAfter, std::string body = {});
  // Starts writing out_ and then `body`; true when the socket took all of
  // it at once (the caller then calls replyWritten), false while the rest is
  // written within the write time limit.
  bool startWrite(bool closeAfter, std::string body = {});
  // After a whole reply: closes (the sending side first) when `closeAfter`
  // or the request asks for it, else begins the next request.
  // `writtenAtOnce`: called from within the steps that made the reply.
  void replyWritten(bool closeAfter, bool writtenAtOnce);
  // The keep-alive rule of the request's version and "Connection" field.
  bool closesAfterReply() const;
  // "Upgrade: WebSocket" with a "Connection" field that holds "Upgrade".
  bool isWebSocketUpgrade() const;
  // What the input buffer, the head and the body hold allocated.
  uint64_t heldBytes() const;
  // Takes budget so that what is held and `extra` bytes about to be
  // allocated are covered (the allowance counts first); false when the
  // budget cannot take them.
  bool cover(uint64_t extra = 0);
  // Frees the head and body and gives their budget back.
  void releaseBuffers();
  // Closes the transport and reports the end once.
  void close();
  // "requestConnection[%p]: message" on the diagnostic channel (the prefix
  // the diagnostic lines have always had).
  void diagnostic(const char* message) const;

  std::unique_ptr<ConnectionTransport> transport_;
  Dispatcher& dispatcher_;
  const ConnectionLimits limits_;
  BufferBudget& budget_;
  ConnectionLimitLogs& limitLogs_;
  EndedHandler ended_;
  ConnectionDeadline deadline_;   // the limit running now; closes the connection when it ends
  const asio::ip::address peer_;  // the peer's address, taken when accepted

  Phase phase_ = Phase::kIdle;
  InputBuffer input_;          // received, not yet consumed
  std::string out_;            // the reply being written (or its head)
  std::string outBody_;        // the body written after out_, not copied into it
  bool advancing_ = false;     // advance is running
  bool advanceAgain_ = false;  // its steps are to run once more
  bool resumePosted_ = false;  // the steps go on in a task of their own (a pipelined request)
  Clock::time_point lastActivity_ = Clock::now();
  uint64_t budgetTaken_ = 0;  // bytes of the budget this connection holds

  // The request under construction.
  RequestHeadParser parser_;
  RequestHead head_;
  RequestSource source_;          // handed to the dispatcher with each call
  bool headStarted_ = false;      // the head's first byte has arrived (its deadline runs)
  uint32_t headerLineCount_ = 0;  // head lines so far (chunk footer lines count on from them)
  uint64_t contentLength_ = 0;    // announced body length; kChunkedLength for chunked
  uint64_t receivedLength_ = 0;
  std::string body_;        // the kept body, handed to the intake whole
  ChunkedBody chunked_;     // a chunked body's progress
  int64_t resultCode_ = 0;  // decides the reply
};

}  // namespace tessavo
