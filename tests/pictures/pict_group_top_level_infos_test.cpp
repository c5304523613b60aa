#include "pictures/pict_group_top_level_infos.h"

#include <gtest/gtest.h>

#include "tests/pictures/picture_fixture.h"

namespace tessavo {
namespace {
using namespace tessavo::testing;

Record tab(const std::string& id, const std::string& topLevelId, const std::string& paperGroupId,
           const std::string& name, const std::string& folder) {
  return {{"id", id},
          {"topLevelId", topLevelId},
          {"paperGroupId", paperGroupId},
          {"name", name},
          {"folder", folder},
          {"thumbnailUrl", "t" + id + ".png"},
          {"thumbnailHitUrl", "h" + id + ".png"},
          {"thumbnailUpUrl", "u" + id + ".png"},
          {"thumbnailDisUrl", "d" + id + ".png"},
          {"thumbnailClickUrl", "c" + id + ".png"},
          {"create_at", "2020-01-01 00:00:00"},
          {"update_at", "2020-01-01 00:00:00"}};
}

class TopLevelTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    // One product with a front and a back side, and a loose part number.
    execute(
        "INSERT INTO paper_infos (id, goodsPartsNo, searchSelNo, goodsBackFront) VALUES "
        "(1, 'P-FRONT', 'SEL-1', 'front'), (2, 'P-BACK', 'SEL-1', 'back')");
    execute(
        "INSERT INTO paper_relation2s (id, kbn, goodsPartsNo, itemId) VALUES "
        "(1, 3, 'P-FRONT', 10), (2, 3, 'P-BACK', 10), (3, 3, 'P-BACK', 20), (4, 3, 'LOOSE-1', 30), "
        "(5, 5, 'P-FRONT', 40)");
    Record noClick = tab("2", "2", "20", "", "animals");
    noClick.erase("thumbnailClickUrl");
    PictGroupTopLevelInfos(catalogue())
        .importData({tab("1", "5", "10", "Flowers & <Leaves>", "flowers"), noClick,
                     tab("3", "7", "30", "Loose", "loose"), tab("4", "9", "40", "Other", "other"),
                     tab("5", "1", "50", "TwoA", "twoA"), tab("6", "3", "50", "TwoB", "twoB"),
                     tab("7", "11", "60", "All", ""),
                     tab("8", "12", "70", "Japanese", "\xE8\x8A\xB1 \xE3\x81\xAE\xE7\xB5\xB5")});
  }
};

TEST_F(TopLevelTest, FrontAndBackProductListsEachTabOnceInTopLevelIdOrder) {
  EXPECT_EQ(PictGroupTopLevelInfos(catalogue()).list(firstCondition("searchSelNo=SEL-1")),
            "<pictGroupTopLevelInfos>\n"
            "  <topLevelInfo>\n"
            "    <pno>0</pno>\n"
            "    <topLevelId>2</topLevelId>\n"
            "    <name></name>\n"
            "    <folder>animals</folder>\n"
            "    <thumbnail>t2.png</thumbnail>\n"
            "    <thumbnailH>h2.png</thumbnailH>\n"
            "    <thumbnailP>u2.png</thumbnailP>\n"
            "  </topLevelInfo>\n"
            "  <topLevelInfo>\n"
            "    <pno>1</pno>\n"
            "    <topLevelId>5</topLevelId>\n"
            "    <name>Flowers & <Leaves></name>\n"
            "    <folder>flowers</folder>\n"
            "    <thumbnail>t1.png</thumbnail>\n"
            "    <thumbnailH>h1.png</thumbnailH>\n"
            "    <thumbnailP>u1.png</thumbnailP>\n"
            "    <thumbnailS>c1.png</thumbnailS>\n"
            "  </topLevelInfo>\n"
            "  </pictGroupTopLevelInfos>\n");
}

TEST_F(TopLevelTest, ProductPartNumberSelectsItsTabsAndOnlyTheFirstItemCounts) {
  const std::string list = PictGroupTopLevelInfos(catalogue()).list(firstCondition("s=LOOSE-1&s=SEL-1"));
  EXPECT_NE(list.find("<topLevelId>7</topLevelId>"), std::string::npos);
  EXPECT_EQ(list.find("<topLevelId>5</topLevelId>"), std::string::npos);
  // The relation with kbn 5 ties nothing.
  EXPECT_EQ(PictGroupTopLevelInfos(catalogue()).list(firstCondition("s=P-FRONT")).find("<topLevelId>9</topLevelId>"),
            std::string::npos);
}

TEST_F(TopLevelTest, MalformedOrUnknownSelectorGivesTheEmptyTabList) {
  const std::string empty = "<pictGroupTopLevelInfos>\n  </pictGroupTopLevelInfos>\n";
  for (const std::optional<std::string>& selector :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("SEL-1"),
        std::optional<std::string>("s=NOPE"), std::optional<std::string>("s='; DROP TABLE paper_infos; --")}) {
    EXPECT_EQ(PictGroupTopLevelInfos(catalogue()).list(firstCondition(selector)), empty)
        << selector.value_or("(absent)");
  }
  EXPECT_EQ(queryRows("SELECT COUNT(*) FROM paper_infos")[0][0], "2");
}

TEST_F(TopLevelTest, ImagesListsOneLevelInDirectoryOrderWithFoldersMarked) {
  const fs::path folder = material() + "/flowers";
  touch(folder / "a.png");
  touch(folder / "b.png");
  touch(folder / ".DS_Store");
  touch(folder / "sub" / "inner.png");
  touch(folder / "v1.2" / "x.png");
  LogCapture log;
  const std::string reply = PictGroupTopLevelInfos(catalogue()).images(pictureConditions("topLevelId=5"));

  std::string expected = "<pictInfoList>\n";
  std::string logged = "DDD = (";
  size_t pno = 0;
  for (const auto& name : visibleNamesInOsOrder(folder)) {
    const bool isFolder = name == "sub" || name == "v1.2";
    const std::string address = dataUrl() + "/sozai4_S/flowers/" + name + (isFolder ? "/" : "");
    expected += pictInfoLines(pno, address);
    logged += (pno++ ? ", " : "") + address;
  }
  expected += "  </pictInfoList>\n";
  EXPECT_EQ(pno, 4u);
  EXPECT_EQ(reply, expected);
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), logged + ")"), lines.end());
}

TEST_F(TopLevelTest, ImagesNumbersEachFolderFromZeroInTopLevelIdOrder) {
  // A tab stored last but with the lowest topLevelId: its folder comes first.
  PictGroupTopLevelInfos(catalogue()).importData({tab("20", "0", "50", "TwoZero", "twoZero")});
  touch(material() + "/twoZero/zero.png");
  touch(material() + "/twoA/only.png");
  touch(material() + "/twoB/one.png");
  touch(material() + "/twoB/two.png");
  const std::string reply = PictGroupTopLevelInfos(catalogue()).images(pictureConditions("paperGroupId=50"));
  std::string expected = "<pictInfoList>\n" + pictInfoLines(0, dataUrl() + "/sozai4_S/twoZero/zero.png") +
                         pictInfoLines(0, dataUrl() + "/sozai4_S/twoA/only.png");
  size_t pno = 0;
  for (const auto& name : visibleNamesInOsOrder(material() + "/twoB"))
    expected += pictInfoLines(pno++, dataUrl() + "/sozai4_S/twoB/" + name);
  EXPECT_EQ(reply, expected + "  </pictInfoList>\n");
}

TEST_F(TopLevelTest, ImagesEncodesJapaneseAndBlankNames) {
  touch(material() + "/\xE8\x8A\xB1 \xE3\x81\xAE\xE7\xB5\xB5/a b.png");
  EXPECT_EQ(PictGroupTopLevelInfos(catalogue()).images(pictureConditions("topLevelId=12")),
            "<pictInfoList>\n" + pictInfoLines(0, dataUrl() + "/sozai4_S/%E8%8A%B1%20%E3%81%AE%E7%B5%B5/a%20b.png") +
                "  </pictInfoList>\n");
}

TEST_F(TopLevelTest, EmptyFolderValueListsTheGroupFoldersThemselves) {
  touch(material() + "/flowers/a.png");
  touch(material() + "/twoA/only.png");
  std::string expected = "<pictInfoList>\n";
  size_t pno = 0;
  for (const auto& name : visibleNamesInOsOrder(material()))
    expected += pictInfoLines(pno++, dataUrl() + "/sozai4_S/" + name + "/");
  EXPECT_EQ(pno, 2u);
  EXPECT_EQ(PictGroupTopLevelInfos(catalogue()).images(pictureConditions("topLevelId=11")),
            expected + "  </pictInfoList>\n");
}

TEST_F(TopLevelTest, MissingFolderOrBadConditionGivesTheEmptyPictureList) {
  touch(material() + "/flowers/a.png");
  for (const std::optional<std::string>& conditions :
       {std::optional<std::string>("topLevelId=2"),         // folder missing on disk
        std::optional<std::string>("topLevelId=99"),        // no row
        std::optional<std::string>("bogus=5"),              // not a column
        std::optional<std::string>("topLevelId=5&folder"),  // item without "="
        std::optional<std::string>("1=1 OR 1=5"),           // name is no column
        std::optional<std::string>(""), std::optional<std::string>()}) {
    EXPECT_EQ(PictGroupTopLevelInfos(catalogue()).images(pictureConditions(conditions)), kEmptyPictList)
        << conditions.value_or("(absent)");
  }
}

TEST_F(TopLevelTest, ImagesWithSeveralConditionsNeedsAllOfThem) {
  touch(material() + "/flowers/a.png");
  EXPECT_NE(PictGroupTopLevelInfos(catalogue()).images(pictureConditions("topLevelId=5&folder=flowers")),
            kEmptyPictList);
  EXPECT_EQ(PictGroupTopLevelInfos(catalogue()).images(pictureConditions("topLevelId=5&folder=animals")),
            kEmptyPictList);
}

TEST_F(TopLevelTest, GroupFolderLeadingOutOfTheMaterialIsNotListed) {
  touch(dataFolder() + "/tsprint-secret.txt");
  PictGroupTopLevelInfos(catalogue()).importData({tab("9", "13", "80", "Escape", "../")});
  EXPECT_EQ(PictGroupTopLevelInfos(catalogue()).images(pictureConditions("topLevelId=13")), kEmptyPictList);
}

}  // namespace
}  // namespace tessavo
