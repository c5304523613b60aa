#include "sync/zip_entry_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessavo {
namespace {

// ".." matters only as a whole path part: "a..b.txt" and "..a/b" pass, while "a/.." fails although
// it stays inside the folder. A backslash is refused, a colon is not.
TEST(EntryNameTest, OnlyNamesThatCanLeadOutAreUnsafe) {
  struct Case {
    std::string name;
    bool safe;
  };
  const std::vector<Case> cases = {
      {"a.txt", true},         {"dir/sub/a.txt", true},
      {"dir/", true},          {"./a.txt", true},
      {"a..b.txt", true},      {"..a/b", true},
      {"画像/写真.png", true}, {"c:/a", true},
      {"a:b", true},           {"2024:05:01 picnic.png", true},
      {"a\tb|<>?*\"", true},   {"", false},
      {"/etc/passwd", false},  {"../a", false},
      {"a/../../b", false},    {"a/..", false},
      {"..", false},           {"a\\b", false},
      {"..\\a", false},        {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(isSafeEntryName(c.name), c.safe) << c.name;
}

TEST(EntryNameTest, UnflaggedNamesStayWhenUtf8AndAreReadAsCp437Otherwise) {
  struct Case {
    std::string raw;
    bool flag;
    std::string utf8;
  };
  const std::vector<Case> cases = {
      {"plain.png", false, "plain.png"},
      {"素材/背景.png", false, "素材/背景.png"},  // Info-ZIP on Linux and macOS
      {"CAF\x90.PNG", false, "CAF\xC3\x89.PNG"},  // É
      {"\x82t\x82", false, "\xC3\xA9t\xC3\xA9"},  // été
      {"\xB0\xDB\xFF", false, "\xE2\x96\x91\xE2\x96\x88\xC2\xA0"},
      {"\xE6\x97", false, "\xC2\xB5\xC3\xB9"},  // cut UTF-8 is no UTF-8
      {"CAF\x90.PNG", true, "CAF\x90.PNG"},     // the flag is believed
  };
  for (const Case& c : cases) EXPECT_EQ(entryNameAsUtf8(c.raw, c.flag), c.utf8) << c.raw;
}

// "__MACOSX" counts only as the first path part, whereas "._" counts at the start of a file or
// folder name at any depth.
TEST(EntryNameTest, MacMetadataIsTheMacosxFolderAndAppleDoubleFiles) {
  struct Case {
    const char* name;
    bool metadata;
  };
  const Case cases[] = {
      {"__MACOSX/", true},
      {"__MACOSX/pict/._a.png", true},
      {"._a.png", true},
      {"pict/._a.png", true},
      {"pict/._sub/", true},
      {"a.png", false},
      {"pict/a._png", false},
      {"my__MACOSX/a.png", false},
      {"pict/__MACOSX/a.png", false},
      {"_a.png", false},
      {".a.png", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isMacMetadataName(c.name), c.metadata) << c.name;
}

}  // namespace
}  // namespace tessavo
