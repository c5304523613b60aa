#include "http/input_buffer.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace tessavo {

namespace {

size_t inSteps(size_t bytes) {
  return (bytes + InputBuffer::kInputStepBytes - 1) / InputBuffer::kInputStepBytes * InputBuffer::kInputStepBytes;
}

}  // namespace

char* InputBuffer::prepare(size_t bytes) {
  const size_t held = size();
  const size_t needed = held + bytes;
  // Storage that an earlier long line grew goes once it is empty.
  if (held == 0 && capacity_ > inSteps(needed)) release();
  if (capacity_ - end_ >= bytes) return data_.get() + end_;
  if (needed > capacity_) {
    const size_t grown = inSteps(needed);
    auto larger = std::make_unique_for_overwrite<char[]>(grown);
    if (held > 0) std::memcpy(larger.get(), data_.get() + start_, held);
    data_ = std::move(larger);
    capacity_ = grown;
  } else if (held > 0) {
    std::memmove(data_.get(), data_.get() + start_, held);
  }
  start_ = 0;
  end_ = held;
  return data_.get() + end_;
}

void InputBuffer::commit(size_t bytes) {
  assert(bytes <= capacity_ - end_);
  end_ += bytes;
}

void InputBuffer::append(const char* data, size_t size) {
  if (size == 0) return;
  std::memcpy(prepare(size), data, size);
  commit(size);
}

InputBuffer::LineResult InputBuffer::takeLine(size_t maxBytes, std::string_view& line, size_t& lineBytes) {
  const size_t available = std::min(size(), maxBytes);
  // Resume the search one byte early: a CR may have ended the last look.
  size_t from = searched_ > 0 ? searched_ - 1 : 0;
  const std::string_view view(data_.get() + start_, available);
  const size_t end = from < available ? view.find("\r\n", from) : std::string_view::npos;
  if (end == std::string_view::npos) {
    searched_ = available;
    return size() >= maxBytes ? LineResult::kTooLong : LineResult::kNeedMore;
  }
  line = view.substr(0, end);
  lineBytes = end + 2;
  start_ += lineBytes;
  searched_ = 0;
  return LineResult::kLine;
}

size_t InputBuffer::take(size_t maxBytes, std::string* out) {
  const size_t n = std::min(size(), maxBytes);
  if (out) out->append(data_.get() + start_, n);
  start_ += n;
  searched_ = 0;
  return n;
}

void InputBuffer::release() {
  if (!empty()) return;
  data_.reset();
  capacity_ = 0;
  start_ = 0;
  end_ = 0;
  searched_ = 0;
}

}  // namespace tessavo
