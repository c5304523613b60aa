#include "http/request_connection.h"

#include <algorithm>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <cstdio>
#include <new>

#include "http/body_framing.h"
#include "http/http_date.h"
#include "http/ts_print.h"
#include "platform/log.h"

namespace tessavo {
namespace {

// These texts go to the diagnostic log; the client sees just the status, since error replies have
// no body.
constexpr const char* kMalformed = "Malformed request";
constexpr const char* kNoLength = "Method expects request body, but had no specified Content-Length";
constexpr const char* kBadLength = "Unable to parse Content-Length header into a valid number";
constexpr const char* kUnexpectedBody = "Method not expecting request body had non-zero Content-Length";
constexpr const char* kBadChunkSize = "Method expects chunk size, but received something else";
constexpr const char* kBadChunkTrailer = "Method expects chunk trailer, but is missing";
constexpr const char* kUnexpectedCoding = "Method not expecting request body had Transfer-Encoding";
constexpr const char* kConflictingFraming = "Request has both Transfer-Encoding and Content-Length";

// The interim reply that lets a client waiting on "Expect: 100-continue" send its body.
constexpr std::string_view kContinueReply = "HTTP/1.1 100 Continue\r\n\r\n";

constexpr const char* kRefused = "Request refused by the dispatcher";

// The peer's address; the unspecified address when the socket cannot tell.
asio::ip::address peerAddress(const asio::ip::tcp::socket& socket) {
  std::error_code ec;
  const auto endpoint = socket.remote_endpoint(ec);
  return ec ? asio::ip::address() : endpoint.address();
}

}  // namespace

requestConnection::requestConnection(asio::ip::tcp::socket socket, tsPrint& dispatcher, Limits limits,
                                     EndedHandler ended)
    : socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      dispatcher_(dispatcher),
      limits_(limits),
      ended_(std::move(ended)),
      peer_(peerAddress(socket_)) {}

void requestConnection::start() {
  if (phase_ != Phase::kIdle) return;
  beginRequest();
  advance();
}

void requestConnection::stop() { close(); }

void requestConnection::beginRequest() {
  parser_ = RequestHeadParser();
  head_ = RequestHead();
  source_ = RequestSource{peer_, std::nullopt, std::nullopt};
  headerLineCount_ = 0;
  contentLength_ = 0;
  receivedLength_ = 0;
  body_ = std::string();
  chunkSize_ = 0;
  chunkReceived_ = 0;
  resultCode_ = 0;
  phase_ = Phase::kHead;
  armTimer(limits_.headLineTimeout);
}

// Works through the buffered bytes for the current phase; issues one read
// when more bytes are needed, or returns while a reply is being written.
void requestConnection::advance() {
  using LineResult = InputBuffer::LineResult;
  size_t lineBytes = 0;
  while (true) {
    switch (phase_) {
      case Phase::kHead:
      case Phase::kChunkSize:
      case Phase::kChunkFooter: {
        const size_t limit =
            phase_ == Phase::kChunkSize ? http_limits::kMaxChunkSizeLineBytes : http_limits::kMaxLineBytes;
        const LineResult result = input_.takeLine(limit, line_, lineBytes);
        if (result == LineResult::kNeedMore) return readMore();
        if (result == LineResult::kTooLong) return close();
        if (phase_ == Phase::kHead) {
          onHeadLine(line_);
        } else if (phase_ == Phase::kChunkSize) {
          onChunkSizeLine(line_);
        } else {
          onFooterLine(lineBytes);
        }
        break;
      }
      case Phase::kBody: {
        if (input_.empty()) return readBodyPiece();
        const uint64_t missing = contentLength_ - receivedLength_;
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(missing, http_limits::kBodyPieceBytes));
        try {
          receivedLength_ += input_.take(piece, &body_);
        } catch (const std::bad_alloc&) {
          logLine("requestConnection: out of memory for a request body; connection closed");
          return close();
        }
        if (receivedLength_ == contentLength_) return finishBody();
        break;
      }
      case Phase::kChunkData: {
        if (input_.empty()) return readMore();
        const uint64_t missing = chunkSize_ - chunkReceived_;
        chunkReceived_ += input_.take(static_cast<size_t>(std::min<uint64_t>(missing, http_limits::kBodyPieceBytes)),
                                      nullptr);
        if (chunkReceived_ == chunkSize_) phase_ = Phase::kChunkCrlf;
        break;
      }
      case Phase::kChunkCrlf: {
        if (input_.size() < 2) return readMore();
        std::string end;
        input_.take(2, &end);
        if (end != "\r\n") return replyError(ErrorStatus::kBadRequest, kBadChunkTrailer);
        phase_ = Phase::kChunkSize;
        break;
      }
      case Phase::kIdle:
      case Phase::kWriting:
      case Phase::kClosed:
        return;
    }
  }
}

void requestConnection::onHeadLine(const std::string& line) {
  switch (parser_.addLine(line)) {
    case RequestHeadParser::Result::kRejected:
      return replyError(ErrorStatus::kBadRequest, kMalformed);
    case RequestHeadParser::Result::kNeedMore:
      if (++headerLineCount_ >= http_limits::kMaxHeaderLines) return close();
      return armTimer(limits_.headLineTimeout);
    case RequestHeadParser::Result::kComplete:
      cancelTimer();
      return onHeadComplete();
  }
}

void requestConnection::onHeadComplete() {
  head_ = parser_.head();
  source_ = RequestSource{peer_, head_.field("Origin"), head_.field("Host")};
  // Routing comes first, for every method, before any check of the body.
  resultCode_ = dispatcher_.recvUriData(head_.target, source_);
  if (resultCode_ == result_code::kRefused) return replyError(ErrorStatus::kForbidden, kRefused);
  const BodyPlan plan = planBody(head_);
  switch (plan.kind) {
    case BodyPlan::Kind::kNone:
      return reply(resultCode_);
    case BodyPlan::Kind::kCounted:
      contentLength_ = plan.length;
      receivedLength_ = 0;
      body_ = std::string();
      try {
        // Reserve what is announced, up to a cap: an absurd length must not
        // allocate up front; a larger body grows as its bytes arrive.
        body_.reserve(static_cast<size_t>(std::min<uint64_t>(plan.length, http_limits::kMaxBodyReservation)));
      } catch (const std::bad_alloc&) {
        logLine("requestConnection: out of memory for a request body; connection closed");
        return close();
      }
      return continueWith(Phase::kBody);
    case BodyPlan::Kind::kChunked:
      contentLength_ = kChunkedLength;
      receivedLength_ = 0;
      return continueWith(Phase::kChunkSize);
    case BodyPlan::Kind::kMissingLength:
      return replyError(ErrorStatus::kBadRequest, kNoLength);
    case BodyPlan::Kind::kUnreadableLength:
      return replyError(ErrorStatus::kBadRequest, kBadLength);
    case BodyPlan::Kind::kUnexpectedBody:
      return replyError(ErrorStatus::kBadRequest, kUnexpectedBody);
    case BodyPlan::Kind::kUnexpectedCoding:
      return replyError(ErrorStatus::kBadRequest, kUnexpectedCoding);
    case BodyPlan::Kind::kConflictingFraming:
      return replyError(ErrorStatus::kBadRequest, kConflictingFraming);
  }
}

void requestConnection::continueWith(Phase bodyPhase) {
  if (!expectsContinue()) {
    phase_ = bodyPhase;
    return;
  }
  phase_ = Phase::kWriting;
  armTimer(limits_.writeTimeout);
  asio::async_write(socket_, asio::buffer(kContinueReply.data(), kContinueReply.size()),
                    [self = shared_from_this(), bodyPhase](const std::error_code& ec, size_t) {
                      if (self->phase_ == Phase::kClosed) return;
                      self->cancelTimer();
                      if (ec) return self->close();
                      self->phase_ = bodyPhase;
                      self->advance();
                    });
}

bool requestConnection::expectsContinue() const {
  if (head_.version != "HTTP/1.1") return false;
  const auto expect = head_.field("Expect");
  return expect && equalsIgnoringCase(*expect, "100-continue");
}

void requestConnection::onChunkSizeLine(const std::string& line) {
  const auto size = parseChunkSize(line);
  if (!size) return replyError(ErrorStatus::kBadRequest, kBadChunkSize);
  chunkSize_ = *size;
  chunkReceived_ = 0;
  // Size 0 marks the last chunk: what follows is trailer lines, not data.
  phase_ = *size > 0 ? Phase::kChunkData : Phase::kChunkFooter;
}

// lineBytes includes the CR LF, so an empty line counts 2 and a line of one character 3.
void requestConnection::onFooterLine(size_t lineBytes) {
  if (++headerLineCount_ >= http_limits::kMaxHeaderLines) return close();
  // The empty line ends the body. Chunk data is not kept, and the body
  // intake is not called for it: the reply carries code 0.
  if (lineBytes < 3) reply(0);
}

void requestConnection::readMore() {
  socket_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](const std::error_code& ec, size_t n) {
    if (self->phase_ == Phase::kClosed) return;
    if (ec) return self->close();
    self->input_.append(self->scratch_.data(), n);
    self->advance();
  });
}

// Reads the next piece of a counted body straight into the body buffer.
void requestConnection::readBodyPiece() {
  const uint64_t missing = contentLength_ - receivedLength_;
  const size_t piece = static_cast<size_t>(std::min<uint64_t>(missing, http_limits::kBodyPieceBytes));
  const size_t held = body_.size();
  try {
    body_.resize(held + piece);
  } catch (const std::bad_alloc&) {
    logLine("requestConnection: out of memory for a request body; connection closed");
    return close();
  }
  socket_.async_read_some(asio::buffer(body_.data() + held, piece),
                          [self = shared_from_this(), held](const std::error_code& ec, size_t n) {
                            if (self->phase_ == Phase::kClosed) return;
                            self->body_.resize(held + (ec ? 0 : n));
                            if (ec) return self->close();
                            self->receivedLength_ += n;
                            if (self->receivedLength_ == self->contentLength_) return self->finishBody();
                            self->advance();
                          });
}

void requestConnection::finishBody() {
  // The body goes to the intake with the path of its own request; the
  // routing code is replaced by the intake's.
  resultCode_ = dispatcher_.recvBodyData(body_, head_.target, source_);
  body_ = std::string();
  reply(resultCode_);
}

// The version is checked here, after routing and any body intake, so the dispatcher has already
// seen a request that is answered with 505 or, for a WebSocket upgrade, 404.
void requestConnection::reply(int64_t code) {
  if (head_.version != "HTTP/1.1" && head_.version != "HTTP/1.0") {
    return writeReply(buildErrorReply(ErrorStatus::kVersionNotSupported, httpDateNow()), false);
  }
  if (isWebSocketUpgrade()) return writeReply(buildErrorReply(ErrorStatus::kNotFound, httpDateNow()), false);
  // The reply text is copied once, straight into the reply bytes.
  const std::string_view body = replyBody(code, dispatcher_.getResponseString());
  std::string bytes = buildOkReply(body, httpDateNow(), dispatcher_.allowsCrossOrigin(source_));
  // A reply to HEAD announces its body's length but carries no body.
  if (head_.method == "HEAD") bytes.resize(bytes.size() - body.size());
  writeReply(std::move(bytes), false);
  // Print run and save start on the main loop only once the reply is queued.
  dispatcher_.scheduleAfterReply(code, source_);
}

void requestConnection::replyError(ErrorStatus status, const char* message) {
  diagnostic(message);
  writeReply(buildErrorReply(status, httpDateNow()), closesAfterError(status));
}

void requestConnection::writeReply(std::string bytes, bool closeAfter) {
  phase_ = Phase::kWriting;
  out_ = std::move(bytes);
  armTimer(limits_.writeTimeout);
  asio::async_write(socket_, asio::buffer(out_),
                    [self = shared_from_this(), closeAfter](const std::error_code& ec, size_t) {
                      if (self->phase_ == Phase::kClosed) return;
                      self->cancelTimer();
                      self->out_ = std::string();
                      if (ec || closeAfter || self->closesAfterReply()) {
                        if (!ec) {
                          std::error_code ignored;
                          self->socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
                        }
                        return self->close();
                      }
                      self->beginRequest();
                      self->advance();
                    });
}

// HTTP/1.1 stays open unless the client asks for close; HTTP/1.0 closes unless it asks for
// Keep-Alive. Another version stays open after its 505.
bool requestConnection::closesAfterReply() const {
  const auto connection = head_.field("Connection");
  if (head_.version == "HTTP/1.1") return connection && equalsIgnoringCase(*connection, "close");
  if (head_.version == "HTTP/1.0") return !(connection && equalsIgnoringCase(*connection, "Keep-Alive"));
  return false;
}

bool requestConnection::isWebSocketUpgrade() const {
  const auto upgrade = head_.field("Upgrade");
  const auto connection = head_.field("Connection");
  // Connection may list several options, as in "keep-alive, Upgrade", so it is searched, while
  // Upgrade must match as a whole.
  return upgrade && connection && equalsIgnoringCase(*upgrade, "WebSocket") &&
         containsIgnoringCase(*connection, "Upgrade");
}

void requestConnection::armTimer(std::chrono::milliseconds limit) {
  const uint64_t generation = ++timerGeneration_;
  timer_.expires_after(limit);
  timer_.async_wait([self = shared_from_this(), generation](const std::error_code& ec) {
    if (!ec && generation == self->timerGeneration_) self->close();
  });
}

void requestConnection::cancelTimer() {
  ++timerGeneration_;
  timer_.cancel();
}

void requestConnection::close() {
  if (phase_ == Phase::kClosed) return;
  phase_ = Phase::kClosed;
  cancelTimer();
  std::error_code ignored;
  socket_.close(ignored);
  body_ = std::string();
  if (ended_) {
    EndedHandler ended = std::move(ended_);
    ended(this);
  }
}

// The address tells the lines of different connections apart; text over 255 characters is cut.
void requestConnection::diagnostic(const char* message) const {
  char text[256];
  std::snprintf(text, sizeof text, "requestConnection[%p]: %s", static_cast<const void*>(this), message);
  diagnosticLine(text);
}

}  // namespace tessavo
