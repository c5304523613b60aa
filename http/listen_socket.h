// Opening one listening TCP socket, step by step, with the error reason of
// the step that failed. Callable from any thread.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "platform/status.h"

namespace tessavo {

// An open listening socket, or the reason it could not be opened.
struct ListenResult {
  int fd = -1;        // owned by the caller when >= 0
  uint16_t port = 0;  // the port the socket is bound to
  Status status;      // ok when fd >= 0; else an I/O error, e.g. "Error in bind() function (...)"
};

// Opens a stream socket on the unspecified address of `family` (AF_INET or
// AF_INET6), or on its loopback address when `loopback` is set, and `port`
// (0: the system chooses): socket, non-blocking, SO_REUSEADDR = 1 (IPv6:
// IPV6_V6ONLY = 0 too), bind, listen with a backlog of 1024. A failing step
// closes the socket.
ListenResult openListenSocket(int family, uint16_t port, bool loopback = false);

}  // namespace tessavo
