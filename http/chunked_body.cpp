#include "http/chunked_body.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "http/body_framing.h"
#include "http/http_limits.h"

namespace tessavo {

ChunkedBody::Step ChunkedBody::take(InputBuffer& input) {
  using LineResult = InputBuffer::LineResult;
  std::string_view line;
  size_t lineBytes = 0;
  while (true) {
    switch (part_) {
      case Part::kSize:
      case Part::kFooter: {
        const size_t limit = part_ == Part::kSize ? http_limits::kMaxChunkSizeLineBytes : http_limits::kMaxLineBytes;
        const LineResult result = input.takeLine(limit, line, lineBytes);
        if (result == LineResult::kNeedMore) return Step::kNeedMore;
        if (result == LineResult::kTooLong) return Step::kOverLimit;
        if (part_ == Part::kFooter) {
          if (++lines_ >= http_limits::kMaxHeaderLines) return Step::kOverLimit;
          if (lineBytes < 3) return Step::kEnd;
          break;
        }
        const auto size = parseChunkSize(line);
        if (!size) return Step::kBadSize;
        size_ = *size;
        received_ = 0;
        part_ = *size > 0 ? Part::kData : Part::kFooter;
        break;
      }
      case Part::kData: {
        if (input.empty()) return Step::kNeedMore;
        const uint64_t missing = size_ - received_;
        received_ +=
            input.take(static_cast<size_t>(std::min<uint64_t>(missing, http_limits::kBodyPieceBytes)), nullptr);
        if (received_ == size_) part_ = Part::kCrlf;
        break;
      }
      case Part::kCrlf: {
        if (input.size() < 2) return Step::kNeedMore;
        std::string end;
        input.take(2, &end);
        if (end != "\r\n") return Step::kBadTrailer;
        part_ = Part::kSize;
        break;
      }
    }
  }
}

}  // namespace tessavo
