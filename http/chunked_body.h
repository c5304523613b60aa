// A chunked request body, checked and dropped as its bytes arrive.
//
// ChunkedBody takes the body from the connection's InputBuffer: a size line
// (hexadecimal, at most kMaxChunkSizeLineBytes with its CR LF), that many
// bytes of data and CR LF, again, until the size 0 chunk; then footer lines
// (each at most kMaxLineBytes) up to the empty one. Chunk data is never
// kept. Footer lines count on from the lines of the request's head against
// kMaxHeaderLines. Used on the connection queue only; no shared state.
#pragma once

#include <cstdint>

#include "http/input_buffer.h"

namespace tessavo {

class ChunkedBody {
 public:
  enum class Step {
    kNeedMore,    // every buffered byte is taken: read more
    kEnd,         // the empty footer line is taken: the body is complete
    kOverLimit,   // a size or footer line too long, or too many lines
    kBadSize,     // a size line that is not one
    kBadTrailer,  // a chunk's data not followed by CR LF
  };

  // A body after a head of `headLines` counted lines.
  explicit ChunkedBody(uint32_t headLines = 0) : lines_(headLines) {}

  // Takes what `input` holds until the body needs more bytes, ends or is
  // refused; after kEnd the rest of `input` is left for the next request.
  Step take(InputBuffer& input);

 private:
  enum class Part { kSize, kData, kCrlf, kFooter };

  Part part_ = Part::kSize;
  uint64_t size_ = 0;      // the bytes of the current chunk
  uint64_t received_ = 0;  // of which taken
  uint32_t lines_;         // head and footer lines so far
};

}  // namespace tessavo
