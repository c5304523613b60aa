// Bytes received on a connection and not yet consumed, with line taking.
//
// A line ends at CR LF; its length limit counts the CR LF. Used on the
// connection queue only; no shared state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessavo {

class InputBuffer {
 public:
  enum class LineResult { kLine, kNeedMore, kTooLong };

  // Appends received bytes.
  void append(const char* data, size_t size) { data_.append(data, size); }

  // Bytes not yet consumed.
  size_t size() const { return data_.size() - start_; }
  bool empty() const { return size() == 0; }

  // Takes the next line when its CR LF is within the first `maxBytes`
  // bytes; `line` gets it without the CR LF and `lineBytes` its length with
  // it. kTooLong when `maxBytes` bytes are buffered without a line end.
  LineResult takeLine(size_t maxBytes, std::string& line, size_t& lineBytes);

  // Consumes up to `maxBytes` bytes, appending them to `out` (when given).
  size_t take(size_t maxBytes, std::string* out);

 private:
  void compact();

  std::string data_;
  size_t start_ = 0;
  size_t searched_ = 0;  // bytes after start_ known to hold no CR LF
};

}  // namespace tessavo
