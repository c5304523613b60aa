/*
 * Checks how a request path is cut into its parameter part, items and values, and how
 * percent-encoding is decoded. The splitting functions are called on literal paths, where a
 * missing piece is expected as nullopt and an empty one as an empty string. The decoding cases run
 * from a parameter table, in which nullopt means that the whole input is refused.
 */
#include "route/path_pieces.h"

#include <gtest/gtest.h>

namespace tessavo {
namespace {

TEST(PathPiecesTest, AtPartIsBetweenFirstAndSecondAt) {
  EXPECT_EQ(atPart("/dbAccess/SEARCH@a=1&b=2"), "a=1&b=2");
  EXPECT_EQ(atPart("/x@a=1@ignored@more"), "a=1");
  EXPECT_EQ(atPart("/x@"), "");
  EXPECT_FALSE(atPart("/dbAccess/SEARCH").has_value());
}

TEST(PathPiecesTest, ItemsAndValuesFollowTheSplitRules) {
  // The gap between the two & signs stays as an empty item, so b is at index 2, not 1.
  EXPECT_EQ(pathItems("a=1&&b"), (std::vector<std::string>{"a=1", "", "b"}));
  EXPECT_EQ(itemValue("a=1=2"), "1");
  EXPECT_EQ(itemValue("a="), "");
  EXPECT_FALSE(itemValue("novalue").has_value());
  // Positions start at 0 and the keys play no part, so 2 picks z=2.
  EXPECT_EQ(itemValueAt("/p@x=0&y=1&z=2", 2), "2");
  EXPECT_FALSE(itemValueAt("/p@x=0", 1).has_value());
  EXPECT_FALSE(itemValueAt("/p", 0).has_value());
}

struct DecodeCase {
  const char* input;
  std::optional<std::string> expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.input; }

class PercentDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecodeTest, DecodesOrRefuses) { EXPECT_EQ(percentDecode(GetParam().input), GetParam().expected); }

// A plus sign stays a plus, and hex digits may be in either case. The %00 case expects one NUL
// byte, so its string is built with an explicit length; from the bare literal it would be empty.
INSTANTIATE_TEST_SUITE_P(Cases, PercentDecodeTest,
                         ::testing::Values(DecodeCase{"/a%20b+c", std::string("/a b+c")},
                                           DecodeCase{"%E7%94%BB%E5%83%8F", std::string("\xE7\x94\xBB\xE5\x83\x8F")},
                                           DecodeCase{"%e7%94%bb", std::string("\xE7\x94\xBB")},
                                           DecodeCase{"plain", std::string("plain")}, DecodeCase{"%", std::nullopt},
                                           DecodeCase{"%4", std::nullopt}, DecodeCase{"%G1", std::nullopt},
                                           DecodeCase{"%FF", std::nullopt},           // not UTF-8
                                           DecodeCase{"%C0%AF", std::nullopt},        // overlong "/"
                                           DecodeCase{"%ED%A0%80", std::nullopt},     // surrogate
                                           DecodeCase{"%F4%90%80%80", std::nullopt},  // above U+10FFFF
                                           DecodeCase{"%E7%94", std::nullopt},        // truncated sequence
                                           DecodeCase{"\xE7\x94\xBB", std::string("\xE7\x94\xBB")},
                                           DecodeCase{"%00", std::string("\0", 1)}));

}  // namespace
}  // namespace tessavo
