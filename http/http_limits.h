// Limits and time limits of the HTTP connection code.
//
// Named here once so that the connection, the server and the tests agree.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tessavo::http_limits {

// Longest head or chunk footer line, its CR LF included.
inline constexpr size_t kMaxLineBytes = 8190;
// Longest chunk size line, its CR LF included.
inline constexpr size_t kMaxChunkSizeLineBytes = 200;
// The header line count at which a request is dropped without reply (the
// request line and at most 99 header field lines are accepted).
inline constexpr uint32_t kMaxHeaderLines = 101;
// Largest piece of body (or chunk data) read at a time.
inline constexpr size_t kBodyPieceBytes = 0x20000;
// Largest body buffer reserved up front from an announced length; larger
// bodies grow the buffer as their bytes arrive.
inline constexpr size_t kMaxBodyReservation = 16u << 20;
// Time limit for each head line and for writing a reply.
inline constexpr std::chrono::milliseconds kHeadLineTimeout{30000};
inline constexpr std::chrono::milliseconds kWriteTimeout{30000};
// Backlog of the listening sockets.
inline constexpr int kListenBacklog = 1024;
// The port the editor uses (IPv6 socket).
inline constexpr uint16_t kEditorPort = 3210;

}  // namespace tessavo::http_limits
