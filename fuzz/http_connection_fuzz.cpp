// Fuzzes one HTTP connection with any bytes a peer on the network may send:
// request lines, header fields, counted, kept, dropped and chunked bodies,
// chunk footers, "Expect: 100-continue", pipelined requests. The input goes
// through a real HttpConnection over an in-memory transport (its own
// bytes decide where the reads split: each read takes 1 + the value of its
// first byte), then the peer's side ends. The limits are small, so that the
// size, budget and head limits are hit too. Checks, besides memory safety,
// that the connection ends once the input is used up, that the budget is
// given back whole, and that what it wrote is a sequence of whole replies:
// "HTTP/1.1 100 Continue" interim replies, then "200", "400", "404", "413",
// "503" or "505", each with a "Content-Length" its body matches, the CORS
// field on 200 replies only.
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "http/buffer_budget.h"
#include "http/connection_transport.h"
#include "http/dispatcher.h"
#include "http/http_connection.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "http_connection fuzz: %s\n", what);
  std::abort();
}

// The peer's bytes in memory; what the connection writes is collected.
class MemoryTransport final : public tessavo::ConnectionTransport {
 public:
  MemoryTransport(asio::io_context& context, std::string_view input, std::string& written)
      : context_(context), input_(input), written_(written) {}

  void readSome(char* data, size_t size, Handler handler) override {
    size_t n = 0;
    std::error_code ec;
    if (closed_) {
      ec = asio::error::operation_aborted;
    } else if (position_ == input_.size()) {
      ec = asio::error::eof;
    } else {
      n = std::min({size, input_.size() - position_, size_t{1} + static_cast<unsigned char>(input_[position_])});
      input_.copy(data, n, position_);
      position_ += n;
    }
    asio::post(context_, [handler = std::move(handler), ec, n] { handler(ec, n); });
  }

  void write(const char* data, size_t size, Handler handler) override {
    std::error_code ec;
    if (closed_ || sendShut_) {
      ec = asio::error::broken_pipe;
      size = 0;
    } else {
      written_.append(data, size);
    }
    asio::post(context_, [handler = std::move(handler), ec, size] { handler(ec, size); });
  }

  void shutdownSend() override { sendShut_ = true; }
  void close() override { closed_ = true; }
  asio::any_io_executor executor() override { return context_.get_executor(); }

 private:
  asio::io_context& context_;
  std::string_view input_;
  std::string& written_;
  size_t position_ = 0;
  bool closed_ = false;
  bool sendShut_ = false;
};

struct Harness {
  asio::io_context context;
  tessavo::MainLoop mainLoop;  // never run: the harness sends no print or save
  tessavo::Dispatcher dispatcher{mainLoop};
  tessavo::BufferBudget budget{64 * 1024};
  tessavo::ConnectionLimitLogs limitLogs;
};

Harness& harness() {
  static Harness* h = new Harness();  // lives to the end of the process
  return *h;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Checks that `out` is whole replies. When the input held a HEAD request, a
// 200 reply may come without its body: the next status line, or the end,
// follows its head.
void checkReplies(std::string_view out, bool headSent) {
  constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  while (!out.empty()) {
    if (out.substr(0, kContinue.size()) == kContinue) {
      out.remove_prefix(kContinue.size());
      continue;
    }
    const size_t headEnd = out.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) fail("a reply head is cut off");
    const std::string head = lowered(out.substr(0, headEnd + 2));
    const std::string_view status = out.substr(0, 13);
    const bool ok = status == "HTTP/1.1 200 ";
    if (!ok && status != "HTTP/1.1 400 " && status != "HTTP/1.1 404 " && status != "HTTP/1.1 413 " &&
        status != "HTTP/1.1 503 " && status != "HTTP/1.1 505 ") {
      fail("a reply has an unexpected status line");
    }
    if ((head.find("\r\naccess-control-allow-origin: *\r\n") != std::string::npos) != ok) {
      fail("CORS field on an error reply or missing on a 200 reply");
    }
    const size_t at = head.find("\r\ncontent-length: ");
    if (at == std::string::npos) fail("a reply has no Content-Length");
    const size_t length = std::strtoull(head.c_str() + at + 18, nullptr, 10);
    if (!ok && length != 0) fail("an error reply has a body");
    const std::string_view rest = out.substr(headEnd + 4);
    if (ok && headSent && length > 0 && (rest.empty() || rest.substr(0, 9) == "HTTP/1.1 ")) {
      out.remove_prefix(headEnd + 4);
      continue;
    }
    const size_t total = headEnd + 4 + length;
    if (out.size() < total) fail("a reply body is shorter than its Content-Length");
    out.remove_prefix(total);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harness();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness& h = harness();
  h.context.restart();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string written;
  bool ended = false;
  tessavo::ConnectionLimits limits;
  limits.maxKeptBodyBytes = 32 * 1024;
  {
    auto connection = std::make_shared<tessavo::HttpConnection>(
        std::make_unique<MemoryTransport>(h.context, input, written), asio::ip::address_v4::loopback(), h.dispatcher,
        limits, h.budget, h.limitLogs, [&](tessavo::HttpConnection*) { ended = true; });
    connection->start();
  }
  // Every read completes at once, the last with the end of the stream.
  h.context.run();
  if (!ended) fail("the connection did not end after the input ran out");
  if (h.budget.inUse() != 0) fail("the connection kept part of the buffer budget");
  checkReplies(written, input.find("HEAD") != std::string_view::npos);
  return 0;
}
