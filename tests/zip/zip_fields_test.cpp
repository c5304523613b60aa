#include "zip/zip_fields.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/zip/zip_builder.h"

namespace tessavo {
namespace {

using testing::ZipBuilder;

constexpr std::uint64_t kMarker = 0xFFFFFFFF;

std::string le64(std::uint64_t value) {
  std::string bytes;
  for (int shift = 0; shift < 64; shift += 8) bytes += static_cast<char>((value >> shift) & 0xFF);
  return bytes;
}

// The zip64 block holds only the marked values, in their fixed order.
TEST(Zip64ValuesTest, EachMarkedValueIsReadFromTheZip64BlockInItsOrder) {
  const std::string time = ZipBuilder::extraBlock(0x5455, std::string("\x03\0\0\0\0", 5));
  struct Case {
    const char* label;
    Zip64Values record;
    std::string extra;
    std::optional<Zip64Values> expected;
  };
  const std::vector<Case> cases = {
      {"nothing marked, no block", {10, 5, 7}, "", Zip64Values{10, 5, 7}},
      {"uncompressed size alone (Info-ZIP -fz)",
       {kMarker, 24000, 0},
       time + ZipBuilder::extraBlock(1, le64(5ULL << 32)),
       Zip64Values{5ULL << 32, 24000, 0}},
      {"both sizes", {kMarker, kMarker, 3}, ZipBuilder::extraBlock(1, le64(900) + le64(800)), Zip64Values{900, 800, 3}},
      {"offset alone comes first in the block",
       {10, 5, kMarker},
       ZipBuilder::extraBlock(1, le64(6ULL << 32)),
       Zip64Values{10, 5, 6ULL << 32}},
      {"compressed size and offset",
       {10, kMarker, kMarker},
       ZipBuilder::extraBlock(1, le64(800) + le64(70)),
       Zip64Values{10, 800, 70}},
      {"all three", {kMarker, kMarker, kMarker}, ZipBuilder::extraBlock(1, le64(1) + le64(2) + le64(3)),
       Zip64Values{1, 2, 3}},
      {"marked without a block", {kMarker, 5, 0}, time, std::nullopt},
      {"block too short for the marked values",
       {kMarker, kMarker, 0},
       ZipBuilder::extraBlock(1, le64(900)),
       std::nullopt},
      {"block behind one that runs past the end", {kMarker, 5, 0}, time.substr(0, 7) + ZipBuilder::extraBlock(1, le64(9)),
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(withZip64Values(c.record, c.extra), c.expected) << c.label;
}

}  // namespace
}  // namespace tessavo
