/*
 * Builds a listening socket in a fixed order of system calls, where the first failing step goes
 * through one helper that closes the descriptor and words the error. On success the descriptor
 * passes to the caller, who must close it.
 */
#include "http/listen_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "http/http_limits.h"

namespace tessavo {
namespace {

ListenResult failure(int fd, const char* reason, uint16_t port) {
  // Saved first, because close and the string building below may overwrite errno.
  const int error = errno;
  if (fd >= 0) ::close(fd);
  ListenResult result;
  result.status =
      Status::ioError(std::string(reason) + " (port " + std::to_string(port) + ": " + std::strerror(error) + ")");
  return result;
}

}  // namespace

ListenResult openListenSocket(int family, uint16_t port, bool loopback) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failure(fd, "Error in socket() function", port);

  const int flags = ::fcntl(fd, F_GETFL, 0);
  // The new flag is added to those read before, so flags already set on the socket are kept.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    return failure(fd, "Error enabling non-blocking IO on socket (fcntl)", port);
  }

  const int on = 1;
  const int off = 0;
  // Both options must be set before bind to affect it; turning IPV6_V6ONLY off lets a socket on
  // the unspecified IPv6 address take IPv4 clients too.
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0 ||
      (family == AF_INET6 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) < 0)) {
    return failure(fd, "Error enabling address reuse (setsockopt)", port);
  }

  sockaddr_storage address{};
  socklen_t length = 0;
  if (family == AF_INET6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = loopback ? in6addr_loopback : in6addr_any;
    v6->sin6_port = htons(port);
    length = sizeof(sockaddr_in6);
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(loopback ? INADDR_LOOPBACK : INADDR_ANY);
    v4->sin_port = htons(port);
    length = sizeof(sockaddr_in);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) < 0) {
    return failure(fd, "Error in bind() function", port);
  }
  if (::listen(fd, http_limits::kListenBacklog) < 0) return failure(fd, "Error in listen() function", port);

  sockaddr_storage bound{};
  socklen_t boundLength = sizeof bound;
  ListenResult result;
  result.fd = fd;
  // With port 0 the real port is known only after bind, so it is read back from the socket. If
  // that fails, the socket is still returned, with port 0.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength) == 0) {
    result.port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                           : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  }
  return result;
}

}  // namespace tessavo
