// Fuzzes one HTTP connection with any bytes a peer on the network may send:
// request lines, header fields, counted and chunked bodies, chunk footers,
// pipelined requests. The input goes through a real requestConnection over a
// loopback TCP connection, then the peer closes its sending side. Checks,
// besides memory safety, that the connection ends once the peer has closed,
// and that what it wrote is a sequence of whole replies: "HTTP/1.1 200",
// "400", "404" or "505", each with a "Content-Length" its body matches, the
// CORS field on 200 replies only.
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "http/request_connection.h"
#include "http/ts_print.h"
#include "platform/log.h"

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// How long a connection may stay open after the peer has closed its side.
constexpr auto kEndDeadline = std::chrono::seconds(5);

void fail(const char* what) {
  std::fprintf(stderr, "http_connection fuzz: %s\n", what);
  std::abort();
}

struct Harness {
  asio::io_context context;
  tcp::acceptor acceptor{context, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  tessavo::tsPrint dispatcher;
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

// Checks that `out` is whole replies; a cut-off last one is allowed only when
// the connection was reset (the kernel may then drop what was still unread).
// When the input held a HEAD request, a 200 reply may come without its body:
// the next status line, or the end, follows its head.
void checkReplies(std::string_view out, bool wasReset, bool headSent) {
  while (!out.empty()) {
    const size_t headEnd = out.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) {
      if (wasReset) return;
      fail("a reply head is cut off");
    }
    const std::string head = lowered(out.substr(0, headEnd + 2));
    const std::string_view status = out.substr(0, 13);
    const bool ok = status == "HTTP/1.1 200 ";
    if (!ok && status != "HTTP/1.1 400 " && status != "HTTP/1.1 404 " && status != "HTTP/1.1 505 ") {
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
    if (out.size() < total) {
      if (wasReset) return;
      fail("a reply body is shorter than its Content-Length");
    }
    out.remove_prefix(total);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tessavo::setLogSink([](std::string_view) {});
  harness();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness& h = harness();
  h.context.restart();

  // libFuzzer's own timers interrupt blocking calls now and then: retry those.
  tcp::socket peer(h.context);
  asio::error_code setupError;
  do {
    peer.close(setupError);
    peer.connect(h.acceptor.local_endpoint(), setupError);
  } while (setupError == asio::error::interrupted);
  if (setupError) fail("loopback connect failed");
  tcp::socket served(h.context);
  do {
    h.acceptor.accept(served, setupError);
  } while (setupError == asio::error::interrupted);
  if (setupError) fail("loopback accept failed");

  bool ended = false;
  tessavo::requestConnection::Limits limits;
  limits.headLineTimeout = std::chrono::milliseconds(1000);
  limits.writeTimeout = std::chrono::milliseconds(1000);
  auto connection = std::make_shared<tessavo::requestConnection>(std::move(served), h.dispatcher, limits,
                                                                 [&](tessavo::requestConnection*) { ended = true; });
  connection->start();

  peer.non_blocking(true);
  std::string received;
  bool wasReset = false;
  bool peerEof = false;
  size_t sent = 0;
  bool shutDown = false;
  char buffer[65536];
  const auto deadline = Clock::now() + kEndDeadline;
  while (!(ended && peerEof)) {
    if (Clock::now() > deadline) {
      if (!ended) fail("the connection did not end after the peer closed");
      break;
    }
    asio::error_code ec;
    if (sent < size) {
      sent += peer.write_some(asio::buffer(data + sent, size - sent), ec);
      if (ec && ec != asio::error::would_block) sent = size;  // the service closed: stop sending
    }
    if (sent >= size && !shutDown) {
      peer.shutdown(tcp::socket::shutdown_send, ec);
      shutDown = true;
    }
    const size_t n = peer.read_some(asio::buffer(buffer), ec);
    received.append(buffer, n);
    if (ec == asio::error::eof) {
      peerEof = true;
    } else if (ec && ec != asio::error::would_block) {
      wasReset = true;
      peerEof = true;
    }
    if (h.context.poll() == 0) h.context.run_one_for(std::chrono::microseconds(200));
  }
  connection.reset();
  peer.close();
  h.context.poll();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkReplies(received, wasReset, input.find("HEAD") != std::string_view::npos);
  return 0;
}
