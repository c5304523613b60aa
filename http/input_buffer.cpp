/*
 * Consuming bytes only moves an offset past them, and the storage is cut back later, so taking
 * many short lines from one large read does not shift the remaining bytes each time.
 */
#include "http/input_buffer.h"

#include <algorithm>

namespace tessavo {

InputBuffer::LineResult InputBuffer::takeLine(size_t maxBytes, std::string& line, size_t& lineBytes) {
  const size_t available = std::min(size(), maxBytes);
  // Resume the search one byte early: a CR may have ended the last look.
  size_t from = searched_ > 0 ? searched_ - 1 : 0;
  std::string_view view(data_.data() + start_, available);
  const size_t end = from < available ? view.find("\r\n", from) : std::string_view::npos;
  if (end == std::string_view::npos) {
    searched_ = available;
    return size() >= maxBytes ? LineResult::kTooLong : LineResult::kNeedMore;
  }
  line.assign(view.substr(0, end));
  lineBytes = end + 2;
  start_ += lineBytes;
  searched_ = 0;
  compact();
  return LineResult::kLine;
}

size_t InputBuffer::take(size_t maxBytes, std::string* out) {
  const size_t n = std::min(size(), maxBytes);
  if (out) out->append(data_, start_, n);
  start_ += n;
  searched_ = 0;
  compact();
  return n;
}

// Erases the used front only when it exceeds 64 KiB and half of the storage, so fewer bytes are
// moved than are dropped.
void InputBuffer::compact() {
  if (start_ == data_.size()) {
    data_.clear();
    start_ = 0;
  } else if (start_ > 65536 && start_ * 2 > data_.size()) {
    data_.erase(0, start_);
    start_ = 0;
  }
}

}  // namespace tessavo
