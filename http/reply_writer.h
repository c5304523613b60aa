// The bytes of the replies the connection writes.
//
// A 200 reply is HTTP/1.1 with "Access-Control-Allow-Origin: *" (unless left
// out), "Date", "Accept-Ranges: bytes" and "Content-Length", and no
// "Content-Type" or "Connection" field. Error replies (400, 403, 404, 413,
// 503, 505) have an empty body, "Content-Length: 0", "Date" and
// "Accept-Ranges: bytes", no CORS field; 400, 403, 413 and 503 add
// "Connection: close". Pure functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tessavo {

// The error replies of the connection layer.
enum class ErrorStatus {
  kBadRequest = 400,
  kForbidden = 403,
  kNotFound = 404,
  kContentTooLarge = 413,     // a kept body over its size limit
  kServiceUnavailable = 503,  // the buffers of all connections are full
  kVersionNotSupported = 505,
};

// A whole 200 reply carrying `body` (already UTF-8), dated `date`; without
// the CORS field when `allowOrigin` is false.
std::string buildOkReply(std::string_view body, std::string_view date, bool allowOrigin = true);
// The same, appended to `reply` (whose room is reused).
void appendOkReply(std::string& reply, std::string_view body, std::string_view date, bool allowOrigin = true);
// The head of that reply (status line and fields, up to the empty line) for
// a body of `bodySize` bytes written after it.
std::string buildOkHead(size_t bodySize, std::string_view date, bool allowOrigin = true);

// True when the connection closes after writing the error reply `status`.
bool closesAfterError(ErrorStatus status);

// A whole error reply, dated `date`, appended to `reply`.
void appendErrorReply(std::string& reply, ErrorStatus status, std::string_view date);

}  // namespace tessavo
