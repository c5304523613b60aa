#include "tests/support/http_test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tessavo::testing {
namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII letters alone, whatever the locale: 'A' is 65 and becomes 97, 'a'.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// Gives the first match when a field is repeated. An absent field is nullopt, while one without a
// value is empty text.
std::optional<std::string> HttpReply::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (sameIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

std::string requestBytes(std::string_view method, std::string_view target, const std::vector<std::string>& extraFields,
                         std::string_view body, bool withLength) {
  std::string bytes;
  bytes.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: localhost\r\n");
  for (const auto& field : extraFields) bytes.append(field).append("\r\n");
  // With withLength false a test can leave the length out or put one of its own into extraFields.
  // An empty body gets no length field either way.
  if (withLength && !body.empty()) bytes.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  bytes.append("\r\n").append(body);
  return bytes;
}

HttpTestClient::HttpTestClient(const std::string& host, uint16_t port, const std::string& from) {
  sockaddr_storage address{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof(sockaddr_in);
  } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof(sockaddr_in6);
  } else {
    return;
  }
  fd_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (!from.empty()) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (address.ss_family != AF_INET || ::inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      close();
      return;
    }
  }
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0) close();
}

HttpTestClient::~HttpTestClient() { close(); }

void HttpTestClient::close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second close do nothing. buffer_ is kept, so a complete reply already received can
  // still be read.
  fd_ = -1;
}

void HttpTestClient::shutdownSending() {
  // Ends the sending side alone; the reply can still be received.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

bool HttpTestClient::send(std::string_view bytes) {
  while (fd_ >= 0 && !bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the test program. The call may take part of the data: if 4 of 10 bytes go, the loop
    // sends the other 6.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return fd_ >= 0;
}

bool HttpTestClient::receiveMore(std::chrono::steady_clock::time_point deadline) {
  if (fd_ < 0 || peerClosed_) return false;
  while (true) {
    // Worked out anew on each pass, so interrupted calls do not lengthen the wait. The cast cuts
    // off fractions, and less than one millisecond counts as expired.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    // 0 is the peer's orderly end. Errors such as a reset are treated as closed too, which lets
    // waitClosed tell them from a timeout.
    if (n <= 0) {
      peerClosed_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }
}

std::optional<HttpReply> HttpTestClient::readReply(std::chrono::milliseconds wait) {
  // One deadline covers both the head and the body.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  size_t headEnd;
  while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!receiveMore(deadline)) return std::nullopt;
  }
  HttpReply reply;
  const std::string head = buffer_.substr(0, headEnd);
  size_t lineEnd = head.find("\r\n");
  reply.statusLine = head.substr(0, lineEnd);
  // In "HTTP/1.1 200 OK" the code fills positions 9 to 11, so a line needs at least 12 characters.
  if (reply.statusLine.size() >= 12) reply.status = std::atoi(reply.statusLine.c_str() + 9);
  while (lineEnd != std::string::npos) {
    const size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const size_t colon = line.find(':');
    // lineEnd has already moved on, so skipping a line without a colon cannot repeat it.
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    reply.headers.emplace_back(line.substr(0, colon), value);
  }
  const auto length = reply.header("Content-Length");
  // Without the field the body counts as empty, and any bytes that follow stay in buffer_.
  const size_t bodyLength = length ? std::strtoull(length->c_str(), nullptr, 10) : 0;
  // The 4 is the blank-line mark: a head of 40 bytes and a length of 5 give 49.
  const size_t total = headEnd + 4 + bodyLength;
  while (buffer_.size() < total) {
    if (!receiveMore(deadline)) return std::nullopt;
  }
  reply.raw = buffer_.substr(0, total);
  reply.body = buffer_.substr(headEnd + 4, bodyLength);
  // Done last, so a reply that timed out halfway stays buffered and a later call can finish it.
  buffer_.erase(0, total);
  return reply;
}

std::optional<HttpReply> HttpTestClient::roundTrip(std::string_view request, std::chrono::milliseconds wait) {
  if (!send(request)) return std::nullopt;
  return readReply(wait);
}

bool HttpTestClient::waitClosed(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!peerClosed_) {
    // Data that arrives meanwhile goes into buffer_ and the wait continues. Failure without
    // peerClosed_ means the time ran out or there is no open socket.
    if (!receiveMore(deadline) && !peerClosed_) return false;
  }
  return true;
}

}  // namespace tessavo::testing
