#include "pictures/pict_group_sub_level_infos.h"

#include <gtest/gtest.h>

#include "tests/pictures/picture_fixture.h"

namespace tessavo {
namespace {
using namespace tessavo::testing;

// Without a `folder` the key is left out of the record instead of being stored as empty text. The
// list then prints no folder element for that row, as for O'Brien.
Record group(const std::string& id, const std::string& top, const std::string& sub, const std::string& name,
             const std::optional<std::string>& folder) {
  Record r{{"id", id},
           {"topLevelId", top},
           {"subLevelId", sub},
           {"name", name},
           {"create_at", "2020-01-01 00:00:00"},
           {"update_at", "2020-01-01 00:00:00"}};
  if (folder) r["folder"] = *folder;
  return r;
}

class SubLevelTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    PictGroupSubLevelInfos(catalogue())
        .importData({group("1", "4", "3", "Roses", "roses"), group("2", "4", "1", "Tulips", "tulips"),
                     group("3", "2", "1", "Flowers", "flowers2"), group("4", "1", "7", "Flowers", "flowers1"),
                     group("5", "4", "2", "O'Brien", std::nullopt)});
  }
};

TEST_F(SubLevelTest, ListGivesTheGroupsOfOneTopLevelGroupBySubLevelId) {
  EXPECT_EQ(PictGroupSubLevelInfos(catalogue()).list(firstCondition("topLevelId=4")),
            "<pictGroupSubLevelInfos>\n"
            "  <subLevelInfo>\n    <pno>0</pno>\n    <topLevelId>4</topLevelId>\n    <subLevelId>1</subLevelId>\n"
            "    <name>Tulips</name>\n    <folder>tulips</folder>\n</subLevelInfo>\n"
            "  <subLevelInfo>\n    <pno>1</pno>\n    <topLevelId>4</topLevelId>\n    <subLevelId>2</subLevelId>\n"
            "    <name>O'Brien</name>\n</subLevelInfo>\n"
            "  <subLevelInfo>\n    <pno>2</pno>\n    <topLevelId>4</topLevelId>\n    <subLevelId>3</subLevelId>\n"
            "    <name>Roses</name>\n    <folder>roses</folder>\n</subLevelInfo>\n"
            "</pictGroupSubLevelInfos>\n");
}

TEST_F(SubLevelTest, ListOrdersByTopLevelIdFirstAndMatchesApostrophes) {
  const std::string flowers = PictGroupSubLevelInfos(catalogue()).list(firstCondition("name=Flowers"));
  EXPECT_LT(flowers.find("<folder>flowers1</folder>"), flowers.find("<folder>flowers2</folder>"));
  EXPECT_NE(PictGroupSubLevelInfos(catalogue()).list(firstCondition("name=O'Brien")).find("<subLevelId>2</subLevelId>"),
            std::string::npos);
}

TEST_F(SubLevelTest, BadConditionGivesTheEmptyList) {
  const std::string empty = "<pictGroupSubLevelInfos>\n</pictGroupSubLevelInfos>\n";
  for (const std::optional<std::string>& c :
       {std::optional<std::string>("bogus=4"), std::optional<std::string>("topLevelId"),
        std::optional<std::string>("=4"), std::optional<std::string>("")}) {
    EXPECT_EQ(PictGroupSubLevelInfos(catalogue()).list(firstCondition(c)), empty) << *c;
  }
  EXPECT_EQ(PictGroupSubLevelInfos(catalogue()).list(firstCondition(std::nullopt)), empty);
}

TEST_F(SubLevelTest, ImagesListsTheOneGroupMatchingBothItems) {
  touch(material() + "/tulips/t.png");
  touch(material() + "/roses/r.png");
  EXPECT_EQ(PictGroupSubLevelInfos(catalogue()).images(pictureConditions("topLevelId=4&subLevelId=1")),
            "<pictInfoList>\n" + pictInfoLines(0, dataUrl() + "/sozai4_S/tulips/t.png") + "  </pictInfoList>\n");
}

TEST_F(SubLevelTest, ImagesTakesFoldersByTopLevelIdThenSubLevelIdAndSkipsNullFolders) {
  touch(material() + "/tulips/t.png");
  touch(material() + "/roses/r.png");
  touch(material() + "/flowers1/f1.png");
  touch(material() + "/flowers2/f2.png");
  EXPECT_EQ(PictGroupSubLevelInfos(catalogue()).images(pictureConditions("topLevelId=4")),
            "<pictInfoList>\n" + pictInfoLines(0, dataUrl() + "/sozai4_S/tulips/t.png") +
                pictInfoLines(0, dataUrl() + "/sozai4_S/roses/r.png") + "  </pictInfoList>\n");
  const std::string flowers = PictGroupSubLevelInfos(catalogue()).images(pictureConditions("name=Flowers"));
  EXPECT_LT(flowers.find("flowers1/f1.png"), flowers.find("flowers2/f2.png"));
  EXPECT_EQ(PictGroupSubLevelInfos(catalogue()).images(pictureConditions("subLevelId=2")), kEmptyPictList);
  EXPECT_EQ(PictGroupSubLevelInfos(catalogue()).images(pictureConditions("nope=1")), kEmptyPictList);
}

}  // namespace
}  // namespace tessavo
