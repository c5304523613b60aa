#include "download/download_items.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tessavo {
namespace {

TEST(DownloadItemsTest, TwinReplacesEverySozai4) {
  struct Case {
    std::string item, twin;
  };
  const std::vector<Case> cases = {
      {"/sozai4/汎用素材/a/image.zip", "/sozai4_S/汎用素材/a/image.zip"},
      {"/sozai4/sozai4/image.zip", "/sozai4_S/sozai4_S/image.zip"},
      {"/sozai4_S/a/image.zip", "/sozai4_S_S/a/image.zip"},  // replaced as written, whatever follows
      {"/back/a/image.zip", "/back/a/image.zip"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(smallMaterialTwin(c.item), c.twin) << c.item;
}

TEST(DownloadItemsTest, MaterialArchivesOfAFolder) {
  EXPECT_EQ(materialArchiveItem("flowers/sakura", false), "/sozai4/flowers/sakura/image.zip");
  EXPECT_EQ(materialArchiveItem("flowers/sakura", true), "/sozai4_S/flowers/sakura/image.zip");
}

TEST(DownloadItemsTest, TemplateItemIsTheLastPathComponent) {
  struct Case {
    std::string url;
    std::optional<std::string> item;
  };
  const std::vector<Case> cases = {
      {"/template/simple.tsv", "/template/simple.tsv"},
      {"http://host/files/t/a b.png", "/template/a b.png"},
      {"plain.tsv", "/template/plain.tsv"},
      {"http://host/dir/", std::nullopt},
      {"/a/..", "/template/.."},  // refused later by isSafeQueueItem
  };
  for (const Case& c : cases) EXPECT_EQ(templateItem(c.url), c.item) << c.url;
}

TEST(DownloadItemsTest, QueueItemsMustStayInsideTheDataFolder) {
  struct Case {
    std::string item;
    bool safe;
  };
  const std::vector<Case> cases = {
      {"/sozai4/A/image.zip", true},
      {"/sozai/汎用素材/x/image.zip", true},
      {"/template/a.tsv", true},
      {"/a//b.zip", true},
      {"sozai4/A/image.zip", false},
      {"/", false},
      {"", false},
      {"/sozai4/A/", false},
      {"/../escape.zip", false},
      {"/sozai4/../../x.zip", false},
      {"//etc/passwd", false},
      {"/template/..", false},
      {"/a\\..\\b.zip", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isSafeQueueItem(c.item), c.safe) << c.item;
}

TEST(DownloadItemsTest, QueryValuesAreEncodedSoTheyCannotAddItems) {
  EXPECT_EQ(encodeQueryValue("12"), "12");
  EXPECT_EQ(encodeQueryValue("LB-A012_x.~"), "LB-A012_x.~");
  EXPECT_EQ(encodeQueryValue("1&x=2#f"), "1%26x%3D2%23f");
  EXPECT_EQ(encodeQueryValue("a b/?"), "a%20b%2F%3F");
  EXPECT_EQ(encodeQueryValue("季"), "%E5%AD%A3");
}

TEST(DownloadItemsTest, LogFormsOfListsAndTexts) {
  EXPECT_EQ(describeText(std::nullopt), "(null)");
  EXPECT_EQ(describeText(std::string("<a/>")), "<a/>");
  EXPECT_EQ(describeRecords({}), "()");
  EXPECT_EQ(describeRecords({{{"imageUrl", "/a.zip"}, {"pno", "0"}}, {}}),
            "({imageUrl = \"/a.zip\"; pno = \"0\";}, {})");
}

}  // namespace
}  // namespace tessavo
