#include "zip/zip_entry_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/zip/zip_builder.h"

namespace tessavo {
namespace {

using testing::ZipBuilder;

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

TEST(EntryNameTest, UnflaggedNamesAreUtf8ThenCp932ThenCp437) {
  struct Case {
    std::string raw;
    bool flag;
    std::string utf8;
  };
  const std::vector<Case> cases = {
      {"plain.png", false, "plain.png"},
      {"素材/背景.png", false, "素材/背景.png"},  // Info-ZIP on Linux and macOS
      // As a Japanese Windows computer writes them (CP932).
      {"\x8D\xF7.png", false, "桜.png"},
      {"\x95\x5C \x8E\x86.png", false, "表 紙.png"},  // a trail byte that is "\\" in ASCII
      {"\xB6\xC0\xB6\xC5.png", false, "ｶﾀｶﾅ.png"},    // half-width katakana, one byte each
      {"\x94N\x89\xEA\x8F\xF3/\x8E\xCA\x90^ 1.png", false, "年賀状/写真 1.png"},
      {"\x87\x40\xED\x40\xFA\x40.png", false, "①纊ⅰ.png"},  // NEC and IBM extensions
      {"\xE6\x97", false, "譌"},                            // cut UTF-8 that is CP932
      // No CP932 either: CP437.
      {"CAF\x90.PNG", false, "CAF\xC3\x89.PNG"},  // É; 0x90 is a lead byte, "." no trail byte
      {"\x82t\x82", false, "\xC3\xA9t\xC3\xA9"},  // été: the last lead byte has no trail byte
      {"\xB0\xDB\xFF", false, "\xE2\x96\x91\xE2\x96\x88\xC2\xA0"},
      {"\xE6\x97\xFD", false, "\xC2\xB5\xC3\xB9\xC2\xB2"},  // 0xFD starts no CP932 character
      {"CAF\x90.PNG", true, "CAF\x90.PNG"},                 // the flag is believed
  };
  for (const Case& c : cases) EXPECT_EQ(entryNameAsUtf8(c.raw, c.flag, {}), c.utf8) << c.raw;
}

TEST(EntryNameTest, MatchingUnicodePathFieldNamesTheEntryAndAnyOtherIsIgnored) {
  // 年賀状 ✓.png as a Japanese Windows writes it: CP932 has no "✓", so the
  // header holds "?" in its place and the field the whole name.
  const std::string raw = "\x94N\x89\xEA\x8F\xF3 ?.png";
  const std::string asCp932 = "年賀状 ?.png";
  const std::string field = ZipBuilder::unicodePathField(raw, "年賀状 ✓.png");
  const std::string timestamp = ZipBuilder::extraBlock(0x5455, std::string("\x01\x00\x00\x00\x00", 5));
  struct Case {
    const char* label;
    std::string extra;
    std::string utf8;
  };
  const std::vector<Case> cases = {
      {"matching", field, "年賀状 ✓.png"},
      {"after another block", timestamp + field, "年賀状 ✓.png"},
      {"before another block", field + timestamp, "年賀状 ✓.png"},
      {"none", timestamp, asCp932},
      {"stale CRC, the entry renamed", ZipBuilder::unicodePathField("\x94N.png", "年賀状 ✓.png"), asCp932},
      {"version 2", ZipBuilder::unicodePathField(raw, "年賀状 ✓.png", 2), asCp932},
      {"name not UTF-8", ZipBuilder::unicodePathField(raw, raw), asCp932},
      {"empty name", ZipBuilder::unicodePathField(raw, ""), asCp932},
      {"cut inside its CRC", ZipBuilder::extraBlock(0x7075, field.substr(4, 3)), asCp932},
      {"runs past the extra field", field.substr(0, field.size() - 1), asCp932},
      {"only its block header", field.substr(0, 4), asCp932},
      {"behind a block claiming more than there is",
       ZipBuilder::extraBlock(0x5455, std::string(200, 'x')).substr(0, 4) + field, asCp932},
      {"a lone byte", "\x75", asCp932},
  };
  for (const Case& c : cases) EXPECT_EQ(entryNameAsUtf8(raw, false, c.extra), c.utf8) << c.label;
}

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
