#include "http/input_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "http/http_limits.h"

namespace tessavo {
namespace {

using LineResult = InputBuffer::LineResult;

// Feeds `stream` in reads of `piece` bytes (as a connection reads it) and
// takes every line within `maxBytes`; returns the lines, stopping at the first
// line that is too long. `largest` gets the largest capacity the buffer had.
std::vector<std::string> readLines(InputBuffer& buffer, const std::string& stream, size_t piece, size_t maxBytes,
                                   size_t& largest, bool& tooLong) {
  std::vector<std::string> lines;
  largest = 0;
  tooLong = false;
  for (size_t at = 0; at < stream.size() && !tooLong;) {
    const size_t n = std::min(piece, stream.size() - at);
    std::memcpy(buffer.prepare(http_limits::kReadBytes), stream.data() + at, n);
    buffer.commit(n);
    at += n;
    largest = std::max(largest, buffer.capacity());
    for (;;) {
      std::string_view line;
      size_t lineBytes = 0;
      const LineResult result = buffer.takeLine(maxBytes, line, lineBytes);
      if (result == LineResult::kTooLong) tooLong = true;
      if (result != LineResult::kLine) break;
      EXPECT_EQ(lineBytes, line.size() + 2);
      lines.emplace_back(line);
    }
  }
  return lines;
}

TEST(InputBufferTest, LinesArriveWholeWhateverPiecesTheyCameIn) {
  const std::vector<std::string> expected = {"GET / HTTP/1.1", "Host: x", "X-Long: " + std::string(5000, 'a'), ""};
  std::string stream;
  for (const auto& line : expected) stream += line + "\r\n";
  for (size_t piece : {size_t{1}, size_t{2}, size_t{15}, size_t{4096}, size_t{8192}}) {
    InputBuffer buffer;
    size_t largest = 0;
    bool tooLong = false;
    EXPECT_EQ(readLines(buffer, stream, piece, http_limits::kMaxLineBytes, largest, tooLong), expected) << piece;
    EXPECT_FALSE(tooLong) << piece;
    EXPECT_TRUE(buffer.empty()) << piece;
  }
}

TEST(InputBufferTest, LineWithoutItsEndWithinTheLimitIsTooLong) {
  struct Case {
    std::string stream;
    size_t maxBytes;
    bool tooLong;
  };
  const std::vector<Case> cases = {
      {std::string(8, 'a') + "\r\n", 10, false},  // at the limit, its CR LF included
      {std::string(9, 'a') + "\r\n", 10, true},
      {std::string(20, 'a'), 10, true},
      {std::string(9, 'a'), 10, false},  // may still end within it
  };
  for (const Case& c : cases) {
    InputBuffer buffer;
    size_t largest = 0;
    bool tooLong = false;
    readLines(buffer, c.stream, 3, c.maxBytes, largest, tooLong);
    EXPECT_EQ(tooLong, c.tooLong) << c.stream.size() << " bytes, limit " << c.maxBytes;
  }
}

// What the buffer allocates is a read's room and, at most, one unfinished
// line before it: a head of a hundred long lines never grows it further.
TEST(InputBufferTest, StorageStaysWithinALineAndAReadAndShrinksOnceEmpty) {
  std::string stream = "POST /x HTTP/1.1\r\n";
  for (int i = 0; i < 98; ++i) stream += "X-Pad-" + std::to_string(i) + ": " + std::string(8150, 'h') + "\r\n";
  const size_t bound = http_limits::kMaxLineBytes + http_limits::kReadBytes;
  for (size_t piece : {size_t{1000}, size_t{8192}}) {
    InputBuffer buffer;
    size_t largest = 0;
    bool tooLong = false;
    EXPECT_EQ(readLines(buffer, stream, piece, http_limits::kMaxLineBytes, largest, tooLong).size(), 99u);
    EXPECT_LE(largest, bound + InputBuffer::kInputStepBytes) << piece;
    EXPECT_EQ(largest % InputBuffer::kInputStepBytes, 0u) << piece;
    buffer.prepare(http_limits::kReadBytes);
    EXPECT_EQ(buffer.capacity(), http_limits::kReadBytes) << piece;
    buffer.release();
    EXPECT_EQ(buffer.capacity(), 0u) << piece;
  }
}

}  // namespace
}  // namespace tessavo
