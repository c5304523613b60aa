// Bytes received on a connection and not yet consumed, with line taking.
//
// Reads go straight into the buffer: prepare() gives room after the bytes not
// yet consumed (moved to the front first), commit() takes what was read.
// Storage grows in steps of kInputStepBytes, only as far as a read needs, and
// is freed by release() once every byte is consumed; capacity() is what it
// holds allocated, which is what a connection counts against its budget.
// A line ends at CR LF; its length limit counts the CR LF. Used on the
// connection queue only; no shared state.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tessavo {

class InputBuffer {
 public:
  // The step in which storage grows.
  static constexpr size_t kInputStepBytes = 4096;

  enum class LineResult { kLine, kNeedMore, kTooLong };

  // Room for `bytes` received bytes after the unconsumed ones; valid until
  // the next call that changes the buffer.
  char* prepare(size_t bytes);
  // The first `bytes` of the room prepared were filled.
  void commit(size_t bytes);
  // Appends received bytes.
  void append(const char* data, size_t size);

  // Bytes not yet consumed.
  size_t size() const { return end_ - start_; }
  bool empty() const { return size() == 0; }
  // Bytes allocated.
  size_t capacity() const { return capacity_; }

  // Takes the next line when its CR LF is within the first `maxBytes`
  // bytes; `line` gets it without the CR LF (a view into the buffer, valid
  // until the next prepare or append) and `lineBytes` its length with it.
  // kTooLong when `maxBytes` bytes are buffered without a line end.
  LineResult takeLine(size_t maxBytes, std::string_view& line, size_t& lineBytes);

  // Consumes up to `maxBytes` bytes, appending them to `out` (when given).
  size_t take(size_t maxBytes, std::string* out);

  // Frees the storage when every byte is consumed.
  void release();

 private:
  std::unique_ptr<char[]> data_;
  size_t capacity_ = 0;
  size_t start_ = 0;     // the first byte not consumed
  size_t end_ = 0;       // the end of the received bytes
  size_t searched_ = 0;  // bytes after start_ known to hold no CR LF
};

}  // namespace tessavo
