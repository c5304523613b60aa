#include "http/http_connection.h"

#include <algorithm>
#include <asio/post.hpp>
#include <cassert>
#include <cstdio>
#include <new>

#include "http/body_framing.h"
#include "http/dispatcher.h"
#include "http/http_date.h"
#include "platform/ascii.h"
#include "platform/log.h"

namespace tessavo {
namespace {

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

// A reply buffer up to this size is kept for the connection's next reply;
// a larger one is freed once written.
constexpr size_t kKeptReplyBufferBytes = 4096;

unsigned long long mebibytes(uint64_t bytes) { return static_cast<unsigned long long>(bytes >> 20); }

// What `head` holds allocated: its strings and its field list.
uint64_t headAllocatedBytes(const RequestHead& head) {
  uint64_t bytes = allocatedBytes(head.method) + allocatedBytes(head.target) + allocatedBytes(head.version) +
                   allocatedBlockBytes(head.fields.capacity() * sizeof(head.fields[0]));
  for (const auto& [name, value] : head.fields) bytes += allocatedBytes(name) + allocatedBytes(value);
  return bytes;
}

}  // namespace

HttpConnection::HttpConnection(std::unique_ptr<ConnectionTransport> transport, asio::ip::address peer,
                               Dispatcher& dispatcher, const ConnectionLimits& limits, BufferBudget& budget,
                               ConnectionLimitLogs& limitLogs, EndedHandler ended)
    : transport_((assert(transport != nullptr), std::move(transport))),
      dispatcher_(dispatcher),
      limits_(limits),
      budget_(budget),
      limitLogs_(limitLogs),
      ended_(std::move(ended)),
      deadline_(transport_->executor(), limits_, {limitLogs.headTime, limitLogs.bodyIdle, limitLogs.writeTime},
                [this] { close(); }),
      peer_(peer) {}

HttpConnection::~HttpConnection() {
  if (budgetTaken_ > 0) budget_.give(budgetTaken_);
}

void HttpConnection::start() {
  if (phase_ != Phase::kIdle) return;
  beginRequest();
  advance();
}

void HttpConnection::stop() { close(); }

bool HttpConnection::waitingForPeer() const {
  switch (phase_) {
    case Phase::kHead:
    case Phase::kBody:
    case Phase::kDropBody:
    case Phase::kChunked:
      return true;
    case Phase::kIdle:
    case Phase::kWriting:
    case Phase::kClosed:
      return false;
  }
  return false;
}

void HttpConnection::beginRequest() {
  releaseBuffers();
  source_ = RequestSource{peer_, std::nullopt, std::nullopt};
  headerLineCount_ = 0;
  contentLength_ = 0;
  receivedLength_ = 0;
  resultCode_ = 0;
  phase_ = Phase::kHead;
  // Bytes of a pipelined request are there already: its head's time runs.
  headStarted_ = !input_.empty();
  deadline_.arm(headStarted_ ? ConnectionDeadline::Kind::kHead : ConnectionDeadline::Kind::kIdle, shared_from_this());
}

void HttpConnection::advance() {
  // A reply written at once begins the next request from within the steps:
  // the steps run again instead of nesting.
  if (advancing_) {
    advanceAgain_ = true;
    return;
  }
  advancing_ = true;
  do {
    advanceSteps();
  } while (advanceAgain_);
  advancing_ = false;
}

// Works through the buffered bytes for the current phase; issues one read
// when more bytes are needed, or returns while a reply is being written.
void HttpConnection::advanceSteps() {
  using LineResult = InputBuffer::LineResult;
  std::string_view line;
  size_t lineBytes = 0;
  while (true) {
    // Set again when a step below ends in a reply written at once.
    advanceAgain_ = false;
    if (resumePosted_) return;
    switch (phase_) {
      case Phase::kHead: {
        const LineResult result = input_.takeLine(http_limits::kMaxLineBytes, line, lineBytes);
        if (result == LineResult::kNeedMore) return readMore();
        if (result == LineResult::kTooLong) return close();
        onHeadLine(line);
        break;
      }
      case Phase::kBody: {
        if (input_.empty()) return readBodyPiece();
        const uint64_t missing = contentLength_ - receivedLength_;
        // The buffer holds the whole announced length: appending never moves it.
        receivedLength_ +=
            input_.take(static_cast<size_t>(std::min<uint64_t>(missing, http_limits::kBodyPieceBytes)), &body_);
        if (receivedLength_ == contentLength_) return finishBody();
        break;
      }
      case Phase::kDropBody: {
        if (input_.empty()) return readMore();
        const uint64_t missing = contentLength_ - receivedLength_;
        receivedLength_ +=
            input_.take(static_cast<size_t>(std::min<uint64_t>(missing, http_limits::kBodyPieceBytes)), nullptr);
        if (receivedLength_ == contentLength_) return finishBody();
        break;
      }
      case Phase::kChunked:
        switch (chunked_.take(input_)) {
          case ChunkedBody::Step::kNeedMore:
            return readMore();
          case ChunkedBody::Step::kOverLimit:
            return close();
          case ChunkedBody::Step::kBadSize:
            return replyError(ErrorStatus::kBadRequest, kBadChunkSize);
          case ChunkedBody::Step::kBadTrailer:
            return replyError(ErrorStatus::kBadRequest, kBadChunkTrailer);
          case ChunkedBody::Step::kEnd:
            // Chunk data is not kept, and the body intake is not called for
            // it: the reply carries code 0.
            reply(0);
            break;
        }
        break;
      case Phase::kIdle:
      case Phase::kWriting:
      case Phase::kClosed:
        return;
    }
  }
}

void HttpConnection::onHeadLine(std::string_view line) {
  assert(phase_ == Phase::kHead);
  // Counted before the line is stored (its bytes, and the field list's new
  // block should it grow now), and again once it is, for what it took.
  const RequestHead& growing = parser_.head();
  const uint64_t listGrowth = growing.fields.size() == growing.fields.capacity()
                                  ? allocatedBlockBytes(2 * growing.fields.size() * sizeof(growing.fields[0]))
                                  : 0;
  const bool covered = cover(allocatedBlockBytes(line.size() + 1) + listGrowth);
  const RequestHeadParser::Result result = covered ? parser_.addLine(line) : RequestHeadParser::Result::kRejected;
  if (!covered || !cover()) {
    limitLogs_.budget.line(
        "Request refused (503): its head would take the request buffers of all connections over "
        "their budget of %llu MiB (buffer_budget_mib)",
        mebibytes(budget_.limit()));
    return replyError(ErrorStatus::kServiceUnavailable, nullptr);
  }
  switch (result) {
    case RequestHeadParser::Result::kRejected:
      return replyError(ErrorStatus::kBadRequest, kMalformed);
    case RequestHeadParser::Result::kNeedMore:
      if (++headerLineCount_ >= http_limits::kMaxHeaderLines) return close();
      return;
    case RequestHeadParser::Result::kComplete:
      deadline_.cancel();
      return onHeadComplete();
  }
}

void HttpConnection::onHeadComplete() {
  assert(phase_ == Phase::kHead);
  head_ = parser_.takeHead();
  source_ = RequestSource{peer_, head_.field("Origin"), head_.field("Host")};
  // Routing comes first, for every method, before any check of the body.
  resultCode_ = dispatcher_.recvUriData(head_.target, source_);
  if (resultCode_ == result_code::kRefused) return replyError(ErrorStatus::kForbidden, kRefused);
  const BodyPlan plan = planBody(head_);
  switch (plan.kind) {
    case BodyPlan::Kind::kNone:
      return reply(resultCode_);
    case BodyPlan::Kind::kCounted:
      return planCountedBody(plan.length);
    case BodyPlan::Kind::kChunked:
      // Chunked data is checked, never kept.
      contentLength_ = kChunkedLength;
      receivedLength_ = 0;
      chunked_ = ChunkedBody(headerLineCount_);
      return continueWith(Phase::kChunked);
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

void HttpConnection::planCountedBody(uint64_t length) {
  assert(phase_ == Phase::kHead);
  contentLength_ = length;
  receivedLength_ = 0;
  if (!Dispatcher::keepsBody(head_.target)) return continueWith(Phase::kDropBody);
  if (length > limits_.maxKeptBodyBytes) {
    limitLogs_.bodySize.line(
        "Request refused (413): its body of %llu bytes is over the limit of %llu MiB for kept bodies "
        "(max_body_mib)",
        static_cast<unsigned long long>(length), mebibytes(limits_.maxKeptBodyBytes));
    return replyError(ErrorStatus::kContentTooLarge, nullptr);
  }
  bool reserved = cover(allocatedBlockBytes(length + 1));
  if (reserved) {
    try {
      // The whole announced length at once: the buffer never moves while it fills.
      body_.reserve(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
      reserved = false;
    }
    if (!cover()) reserved = false;  // what the reservation took, in place of the estimate
  }
  if (!reserved) {
    limitLogs_.budget.line(
        "Request refused (503): its body of %llu bytes would take the request buffers of all "
        "connections over their budget of %llu MiB (buffer_budget_mib)",
        static_cast<unsigned long long>(length), mebibytes(budget_.limit()));
    return replyError(ErrorStatus::kServiceUnavailable, nullptr);
  }
  continueWith(Phase::kBody);
}

void HttpConnection::continueWith(Phase bodyPhase) {
  assert(bodyPhase == Phase::kBody || bodyPhase == Phase::kDropBody || bodyPhase == Phase::kChunked);
  assert(phase_ == Phase::kHead);
  if (!expectsContinue()) {
    phase_ = bodyPhase;
    return;
  }
  phase_ = Phase::kWriting;
  deadline_.arm(ConnectionDeadline::Kind::kWrite, shared_from_this());
  transport_->write(kContinueReply.data(), kContinueReply.size(),
                    [self = shared_from_this(), bodyPhase](const std::error_code& ec, size_t) {
                      if (self->phase_ == Phase::kClosed) return;
                      self->deadline_.cancel();
                      if (ec) return self->close();
                      self->phase_ = bodyPhase;
                      self->advance();
                    });
}

bool HttpConnection::expectsContinue() const {
  if (head_.version != "HTTP/1.1") return false;
  const auto expect = head_.field("Expect");
  return expect && equalsIgnoringCase(*expect, "100-continue");
}

void HttpConnection::readMore() {
  assert(waitingForPeer());
  if (phase_ != Phase::kHead) {
    deadline_.arm(ConnectionDeadline::Kind::kBody, shared_from_this());
  }
  char* room = input_.prepare(http_limits::kReadBytes);
  transport_->readSome(room, http_limits::kReadBytes, [self = shared_from_this()](const std::error_code& ec, size_t n) {
    if (self->phase_ == Phase::kClosed) return;
    if (ec) return self->close();
    self->input_.commit(n);
    self->lastActivity_ = Clock::now();
    if (self->phase_ == Phase::kHead && !self->headStarted_) {
      // The whole head must arrive within its time from its first byte.
      self->headStarted_ = true;
      self->deadline_.arm(ConnectionDeadline::Kind::kHead, self);
    }
    self->advance();
  });
}

void HttpConnection::readBodyPiece() {
  // The body is read straight into its own buffer: the input's is not needed until the next request.
  assert(phase_ == Phase::kBody && receivedLength_ < contentLength_);
  input_.release();
  const uint64_t missing = contentLength_ - receivedLength_;
  const size_t piece = static_cast<size_t>(std::min<uint64_t>(missing, http_limits::kBodyPieceBytes));
  const size_t held = body_.size();
  assert(held + piece <= body_.capacity());
  body_.resize(held + piece);  // within the reserved capacity
  deadline_.arm(ConnectionDeadline::Kind::kBody, shared_from_this());
  transport_->readSome(body_.data() + held, piece,
                       [self = shared_from_this(), held](const std::error_code& ec, size_t n) {
                         if (self->phase_ == Phase::kClosed) return;
                         self->body_.resize(held + (ec ? 0 : n));
                         if (ec) return self->close();
                         self->lastActivity_ = Clock::now();
                         self->receivedLength_ += n;
                         if (self->receivedLength_ == self->contentLength_) return self->finishBody();
                         self->advance();
                       });
}

void HttpConnection::finishBody() {
  assert((phase_ == Phase::kBody || phase_ == Phase::kDropBody) && receivedLength_ == contentLength_);
  deadline_.cancel();
  // The body goes to the intake with the path of its own request; the
  // routing code is replaced by the intake's. A kept body is moved on.
  std::string body = std::move(body_);
  body_ = std::string();
  resultCode_ = dispatcher_.recvBodyData(std::move(body), head_.target, source_);
  cover();
  reply(resultCode_);
}

void HttpConnection::reply(int64_t code) {
  const std::string_view date = httpDateNowView();
  out_.clear();
  if (head_.version != "HTTP/1.1" && head_.version != "HTTP/1.0") {
    appendErrorReply(out_, ErrorStatus::kVersionNotSupported, date);
    return writeReply(false);
  }
  if (isWebSocketUpgrade()) {
    appendErrorReply(out_, ErrorStatus::kNotFound, date);
    return writeReply(false);
  }
  const std::string_view body = replyBody(code, dispatcher_.getResponseString());
  const bool allowOrigin = dispatcher_.allowsCrossOrigin(source_);
  bool written = false;
  if (body.size() >= http_limits::kUncopiedBodyBytes && head_.method != "HEAD" &&
      replyBodyKind(code) == ReplyBodyKind::kReplyText) {
    // A large reply text is written as it is, after its head.
    std::string text = std::move(*dispatcher_.takeResponseString());
    out_ = buildOkHead(text.size(), date, allowOrigin);
    written = startWrite(false, std::move(text));
  } else {
    // A small one is copied once, straight into the reply bytes.
    appendOkReply(out_, body, date, allowOrigin);
    // A reply to HEAD announces its body's length but carries no body.
    if (head_.method == "HEAD") out_.resize(out_.size() - body.size());
    written = startWrite(false);
  }
  // Print run and save start on the main loop only once the reply is queued.
  dispatcher_.scheduleAfterReply(code, source_);
  if (written) replyWritten(false, true);
}

void HttpConnection::replyError(ErrorStatus status, const char* message) {
  if (message) diagnostic(message);
  out_.clear();
  appendErrorReply(out_, status, httpDateNowView());
  writeReply(closesAfterError(status));
}

void HttpConnection::writeReply(bool closeAfter, std::string body) {
  if (startWrite(closeAfter, std::move(body))) replyWritten(closeAfter, true);
}

bool HttpConnection::startWrite(bool closeAfter, std::string body) {
  assert(phase_ != Phase::kWriting && phase_ != Phase::kClosed && !out_.empty());
  phase_ = Phase::kWriting;
  outBody_ = std::move(body);
  // Most replies fit in the socket's buffer: written now, without a wait.
  const size_t done = transport_->writeNow(out_, outBody_);
  if (done == out_.size() + outBody_.size()) return true;
  deadline_.arm(ConnectionDeadline::Kind::kWrite, shared_from_this());
  auto written = [self = shared_from_this(), closeAfter](const std::error_code& ec, size_t) {
    if (self->phase_ == Phase::kClosed) return;
    self->deadline_.cancel();
    if (ec) return self->close();
    self->replyWritten(closeAfter, false);
  };
  if (outBody_.empty()) {
    transport_->write(out_.data() + done, out_.size() - done, std::move(written));
  } else {
    const size_t inHead = std::min(done, out_.size());
    transport_->writePieces(std::string_view(out_).substr(inHead), std::string_view(outBody_).substr(done - inHead),
                            std::move(written));
  }
  return false;
}

void HttpConnection::replyWritten(bool closeAfter, bool writtenAtOnce) {
  assert(phase_ == Phase::kWriting);
  if (out_.capacity() > kKeptReplyBufferBytes) {
    out_ = std::string();
  } else {
    out_.clear();
  }
  outBody_ = std::string();
  if (closeAfter || closesAfterReply()) {
    transport_->shutdownSend();
    return close();
  }
  beginRequest();
  if (writtenAtOnce && !input_.empty()) {
    // A pipelined request waits for its turn behind the other connections'
    // work, as it would after a reply written later.
    resumePosted_ = true;
    asio::post(transport_->executor(), [self = shared_from_this()] {
      self->resumePosted_ = false;
      if (self->phase_ != Phase::kClosed) self->advance();
    });
    return;
  }
  advance();
}

bool HttpConnection::closesAfterReply() const {
  const auto connection = head_.field("Connection");
  if (head_.version == "HTTP/1.1") return connection && equalsIgnoringCase(*connection, "close");
  if (head_.version == "HTTP/1.0") return !(connection && equalsIgnoringCase(*connection, "Keep-Alive"));
  return false;
}

bool HttpConnection::isWebSocketUpgrade() const {
  const auto upgrade = head_.field("Upgrade");
  const auto connection = head_.field("Connection");
  return upgrade && connection && equalsIgnoringCase(*upgrade, "WebSocket") &&
         containsIgnoringCase(*connection, "Upgrade");
}

uint64_t HttpConnection::heldBytes() const {
  return allocatedBlockBytes(input_.capacity()) + headAllocatedBytes(parser_.head()) + headAllocatedBytes(head_) +
         allocatedBytes(body_);
}

bool HttpConnection::cover(uint64_t extra) {
  const uint64_t bytes = heldBytes() + extra;
  const uint64_t needed =
      bytes > http_limits::kConnectionAllowanceBytes ? bytes - http_limits::kConnectionAllowanceBytes : 0;
  if (needed > budgetTaken_) {
    if (!budget_.take(needed - budgetTaken_)) return false;
  } else if (needed < budgetTaken_) {
    budget_.give(budgetTaken_ - needed);
  }
  budgetTaken_ = needed;
  return true;
}

void HttpConnection::releaseBuffers() {
  parser_ = RequestHeadParser();
  head_ = RequestHead();
  body_ = std::string();
  cover();
}

void HttpConnection::close() {
  if (phase_ == Phase::kClosed) return;
  phase_ = Phase::kClosed;
  deadline_.stop();  // the wait ends now, and with it its hold on the connection
  transport_->close();
  releaseBuffers();
  if (ended_) {
    EndedHandler ended = std::move(ended_);
    ended(this);
  }
}

void HttpConnection::diagnostic(const char* message) const {
  assert(message != nullptr);
  if (!diagnosticsEnabled()) return;
  char text[256];
  std::snprintf(text, sizeof text, "requestConnection[%p]: %s", static_cast<const void*>(this), message);
  diagnosticLine(text);
}

}  // namespace tessavo
