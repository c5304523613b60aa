#include "platform/ascii.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tessavo {
namespace {

TEST(AsciiTest, OnlyTheLettersAToZFoldTheirCase) {
  struct Case {
    std::string_view left;
    std::string_view right;
    bool equal;
  };
  const Case cases[] = {
      {"Keep-Alive", "keep-ALIVE", true},
      {"DATA:", "data:", true},
      {"", "", true},
      {"close", "closed", false},  // a prefix is not equal
      {"closed", "close", false},
      {"@[\\]^_", "`{|}~\x7f", false},  // 0x20 apart like a letter pair, but no letters
      {"\xC4", "\xE4", false},          // Latin-1 Ä and ä are not ASCII letters
      {std::string_view("a\0b", 3), std::string_view("A\0B", 3), true},
      {std::string_view("a\0b", 3), "a", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equalsIgnoringCase(c.left, c.right), c.equal) << c.left << " / " << c.right;
  }
}

}  // namespace
}  // namespace tessavo
