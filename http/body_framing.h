// How a request's body is framed: the decision taken once its head is
// complete, and the number formats of "Content-Length" and chunk sizes.
// Pure functions, callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "http/request_head.h"

namespace tessavo {

// Content length that stands for a chunked body.
inline constexpr uint64_t kChunkedLength = ~uint64_t{0};

// What follows a complete head.
struct BodyPlan {
  enum class Kind {
    kNone,                // no body: reply at once
    kCounted,             // `length` bytes follow (length > 0)
    kChunked,             // a chunked body follows
    kMissingLength,       // POST/PUT without a usable length: 400
    kUnreadableLength,    // "Content-Length" is not a decimal number: 400
    kUnexpectedBody,      // non-zero "Content-Length" on another method: 400
    kUnexpectedCoding,    // "Transfer-Encoding" on another method: 400
    kConflictingFraming,  // both "Transfer-Encoding" and "Content-Length": 400
  };
  Kind kind = Kind::kNone;
  uint64_t length = 0;
};

// Decides the body framing from the method and the header fields. Only POST
// and PUT read a body. A "Transfer-Encoding" field on any other method, or
// beside a "Content-Length" field, leaves the message's end unclear (a
// request could hide inside a body): such requests are refused.
BodyPlan planBody(const RequestHead& head);

// A decimal number of at most 64 bits, digits only; absent otherwise.
std::optional<uint64_t> parseDecimalLength(std::string_view text);

// A chunk size line (without its CR LF): hexadecimal digits, optionally
// followed by chunk extensions after ";". Absent when it is not one or
// does not fit 64 bits.
std::optional<uint64_t> parseChunkSize(std::string_view line);

}  // namespace tessavo
