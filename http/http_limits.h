// Limits and time limits of the HTTP connection code.
//
// Named here once so that the connection, the server, the settings reader
// and the tests agree. ConnectionLimits carries the values one server uses:
// the defaults below, some raised or lowered by settings (README
// configuration table), shortened by tests.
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
// Largest piece of kept body read at a time (straight into the body).
inline constexpr size_t kBodyPieceBytes = 0x20000;
// A reply text at least this long is written after its head as it is,
// instead of being copied into one buffer with it.
inline constexpr size_t kUncopiedBodyBytes = 0x10000;
// Room of each read into a connection's input buffer (head, chunk and dropped-body bytes).
inline constexpr size_t kReadBytes = 8192;

// Time for a whole request head, from its first byte (and the wait for the
// next request on a kept-open connection); longest pause in a body (each
// read of counted or chunked data, chunk size and footer lines); time for
// writing a reply.
inline constexpr std::chrono::milliseconds kHeadTimeout{30000};
inline constexpr std::chrono::milliseconds kBodyIdleTimeout{30000};
inline constexpr std::chrono::milliseconds kWriteTimeout{30000};

// Largest body kept for the intake ("/print/init", "/print/add",
// "/savets/save"). An A3 page (297 x 420 mm) at 600 dpi is 7016 x 9921
// pixels; as a PNG of 8-bit RGBA that does not compress at all it is about
// 278.4 MB, 371.3 MB (354 MiB) in base64: 384 MiB holds it with room for
// the data URL around it. Bodies of other paths are read and dropped.
inline constexpr uint64_t kDefaultMaxKeptBodyBytes = uint64_t{384} << 20;
// Bytes buffered for the heads and kept bodies of all connections together
// beyond each connection's own allowance: one largest body and 128 MiB more.
inline constexpr uint64_t kDefaultBufferBudgetBytes = uint64_t{512} << 20;
// Bytes each connection may hold allocated for its input and head without
// drawing on the budget (a read's room and an ordinary head), so that
// ordinary requests are served while the budget is used up.
inline constexpr uint64_t kConnectionAllowanceBytes = 16384;
// What the allocator adds to each block beyond the bytes asked for (its
// header and the rounding to 16 bytes), counted with the block.
inline constexpr uint64_t kHeapBlockOverheadBytes = 24;

// Open connections in total (further lowered to fit the descriptor limit)
// and per peer address (loopback peers: the total only).
inline constexpr size_t kDefaultMaxConnections = 1000;
inline constexpr size_t kMaxConnectionsPerPeer = 64;
// Descriptors kept free of connections for the service's own files,
// database and downloads (at most a quarter of the descriptor limit).
inline constexpr uint64_t kReservedDescriptors = 128;
// A new connection over a cap replaces the open connection that has waited
// longest for its peer's next byte, when that wait is at least this long;
// otherwise the new one is closed at once. (Over the total cap, an address
// holding more connections than the newcomer's gives way first, however
// recently its connections were heard from: see http/http_server.h.)
inline constexpr std::chrono::milliseconds kReplaceQuietAfter{1000};

// Backlog of the listening sockets.
inline constexpr int kListenBacklog = 1024;
// The port the editor uses (IPv6 socket).
inline constexpr uint16_t kEditorPort = 3210;

}  // namespace tessavo::http_limits

namespace tessavo {

// The limits one server and its connections work with.
struct ConnectionLimits {
  std::chrono::milliseconds headTimeout = http_limits::kHeadTimeout;
  std::chrono::milliseconds bodyIdleTimeout = http_limits::kBodyIdleTimeout;
  std::chrono::milliseconds writeTimeout = http_limits::kWriteTimeout;
  uint64_t maxKeptBodyBytes = http_limits::kDefaultMaxKeptBodyBytes;
  uint64_t bufferBudgetBytes = http_limits::kDefaultBufferBudgetBytes;
  size_t maxConnections = http_limits::kDefaultMaxConnections;
  size_t maxConnectionsPerPeer = http_limits::kMaxConnectionsPerPeer;
  std::chrono::milliseconds replaceQuietAfter = http_limits::kReplaceQuietAfter;
};

}  // namespace tessavo
