#include "pictures/generic_group_infos.h"

#include <gtest/gtest.h>

#include "tests/pictures/picture_fixture.h"

namespace tessavo {
namespace {
using namespace tessavo::testing;

// "汎用素材", the generic material folder name, and its URL form.
const std::string kGeneric = "\xE6\xB1\x8E\xE7\x94\xA8\xE7\xB4\xA0\xE6\x9D\x90";
const std::string kGenericUrl = "%E6%B1%8E%E7%94%A8%E7%B4%A0%E6%9D%90";

// Derives the values from the id with a different letter per thumbnail column, so a mixed-up
// column shows in the reply: group 5 has name G5, thumbnail t5 and click picture c5.
Record genericGroup(const std::string& id, const std::string& kbn, const std::string& level,
                    const std::string& subLevel, const std::string& folder) {
  return {{"id", id},
          {"groupInfoId", "10" + id},
          {"kbn", kbn},
          {"level", level},
          {"subLevel", subLevel},
          {"hasSubLevel", "1"},
          {"name", "G" + id},
          {"folder", folder},
          {"thumbnailUrl", "t" + id},
          {"thumbnailHitUrl", "h" + id},
          {"thumbnailUpUrl", "u" + id},
          {"thumbnailDisUrl", "d" + id},
          {"thumbnailClickUrl", "c" + id},
          {"create_at", "2020"},
          {"update_at", "2020"}};
}

// Builds the expected XML of one group. Here pno is the position in the reply, counted from 0, not
// the id. The "u" picture goes to thumbnailP and the "c" picture to thumbnailS, while the "d"
// picture isn't sent. The closing tag has no indent, unlike the opening one.
std::string groupLines(const std::string& pno, const std::string& id, const std::string& level,
                       const std::string& subLevel, bool withHasSubLevel) {
  return "  <genGroupInfo>\n    <pno>" + pno + "</pno>\n    <level>" + level + "</level>\n    <slevel>" + subLevel +
         "</slevel>\n" + (withHasSubLevel ? "    <hasSubLevel>1</hasSubLevel>\n" : "") + "    <name>G" + id +
         "</name>\n    <thumbnail>t" + id + "</thumbnail>\n    <thumbnailH>h" + id +
         "</thumbnailH>\n    <thumbnailP>u" + id + "</thumbnailP>\n    <thumbnailS>c" + id +
         "</thumbnailS>\n</genGroupInfo>\n";
}

// The pno of 3 follows the three seeded top groups, numbered 0 to 2.
const std::string kRecentEntry =
    "  <genGroupInfo>\n    <pno>3</pno>\n"
    "  <level>0</level>  <slevel>99</slevel>  <hasSubLevel>0</hasSubLevel>"
    "  <name>\xE6\x9C\x80\xE8\xBF\x91\xE4\xBD\xBF\xE3\x81\xA3\xE3\x81\x9F\xE7\x94\xBB\xE5\x83\x8F</name>"
    "  <thumbnail>/pictGroup/tab_recently_1.png</thumbnail>"
    "  <thumbnailH>/pictGroup/tab_recently_1_h.png.png</thumbnailH>"
    "  <thumbnailP>/pictGroup/tab_recently_1_p.png</thumbnailP>"
    "  <thumbnailS>/pictGroup/tab_recently_2</thumbnailS></genGroupInfo>\n";

class GenericTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    GenericGroupInfos(catalogue())
        .importData({genericGroup("1", "4", "0", "11", "animals"), genericGroup("2", "4", "0", "12", "plants"),
                     genericGroup("3", "4", "0", "13", "things"), genericGroup("4", "1", "0", "21", "back"),
                     genericGroup("5", "4", "12", "31", "plants/trees"), genericGroup("6", "1", "5", "22", "back2"),
                     genericGroup("7", "4", "7", "40", "")});
  }
  std::string front() const { return dataFolder() + "/sozai4_S/" + kGeneric; }
};

TEST_F(GenericTest, TopOfTheTreeListsKindFourGroupsThenTheRecentPicturesEntry) {
  EXPECT_EQ(GenericGroupInfos(catalogue()).list(pictureConditions("level=0")),
            "<genGroupList>\n" + groupLines("0", "1", "0", "11", true) + groupLines("1", "2", "0", "12", true) +
                groupLines("2", "3", "0", "13", true) + kRecentEntry + "</genGroupList>\n");
}

TEST_F(GenericTest, SubLevelItemListsTheGroupsBelowWithoutRecentEntry) {
  EXPECT_EQ(GenericGroupInfos(catalogue()).list(pictureConditions("subLevel=12")),
            "<genGroupList>\n" + groupLines("0", "5", "12", "31", true) + "</genGroupList>\n");
}

TEST_F(GenericTest, NoMatchOrBadConditionGivesTheEmptyGroupList) {
  execute("DELETE FROM generic_group_infos WHERE kbn = 4 AND level = '0'");
  for (const std::optional<std::string>& c :
       {std::optional<std::string>("level=0"), std::optional<std::string>("=0"), std::optional<std::string>("bogus=0"),
        std::optional<std::string>("level"), std::optional<std::string>()}) {
    EXPECT_EQ(GenericGroupInfos(catalogue()).list(pictureConditions(c)), "<genGroupList>\n</genGroupList>\n")
        << c.value_or("(absent)");
  }
}

TEST_F(GenericTest, BacklistListsEveryKindOneGroupWithoutHasSubLevel) {
  EXPECT_EQ(GenericGroupInfos(catalogue()).backlist(), "<genGroupList>\n" + groupLines("0", "4", "0", "21", false) +
                                                           groupLines("1", "6", "5", "22", false) +
                                                           "</genGroupList>\n");
}

TEST_F(GenericTest, KbnTrueAndFalseAreStoredAsOneAndZeroAlsoOnUpdate) {
  struct Case {
    const char* received;
    const char* stored;
  };
  for (const Case& c : {Case{"true", "1"}, Case{"false", "0"}, Case{"4", "4"}, Case{"not_true", "1"},
                        Case{"truefalse", "0"}, Case{"TRUE", "TRUE"}}) {
    GenericGroupInfos(catalogue()).importData({genericGroup("50", c.received, "0", "1", "x")});
    EXPECT_EQ(queryRows("SELECT kbn FROM generic_group_infos WHERE id = 50")[0][0], c.stored) << c.received;
  }
}

TEST_F(GenericTest, ImagesWalksTheGroupFolderDepthFirstKeepingNamesWithExtensions) {
  touch(front() + "/plants/leaf.png");
  touch(front() + "/plants/README");
  touch(front() + "/plants/trailing.");
  touch(front() + "/plants/.hidden.png");
  touch(front() + "/plants/.cache/in_hidden.png");
  touch(front() + "/plants/trees/oak.jpg");
  touch(front() + "/plants/v1.2/pine.png");

  const std::string reply = GenericGroupInfos(catalogue()).images(false, pictureConditions("slevel=12"));
  const std::string base = dataUrl() + "/sozai4_S/" + kGenericUrl + "/plants/";
  // Each visible entry, depth first, in the system's order; folders without
  // a "." in their name are walked but not listed.
  std::string expected = "<pictInfoList>\n";
  size_t pno = 0;
  for (const auto& name : visibleNamesInOsOrder(front() + "/plants")) {
    if (name == "leaf.png") expected += pictInfoLines(pno++, base + "leaf.png");
    if (name == "trees") expected += pictInfoLines(pno++, base + "trees/oak.jpg");
    if (name == "v1.2") {
      expected += pictInfoLines(pno++, base + "v1.2/");
      expected += pictInfoLines(pno++, base + "v1.2/pine.png");
    }
  }
  EXPECT_EQ(pno, 4u);
  EXPECT_EQ(reply, expected + "  </pictInfoList>\n");
}

TEST_F(GenericTest, RecentKeyOrNoConditionListsNothing) {
  touch(front() + "/plants/leaf.png");
  for (const char* key : {"slevel=99", "slevel=199", "level=99&slevel=12", "groupInfoId=5", "slevel", "name=G2"}) {
    EXPECT_EQ(GenericGroupInfos(catalogue()).images(false, pictureConditions(std::string(key))), kEmptyPictList) << key;
  }
  EXPECT_EQ(GenericGroupInfos(catalogue()).images(false, pictureConditions(std::nullopt)), kEmptyPictList);
  // A non-level item counts only with "mac_address" in its value, and must name a column.
  EXPECT_EQ(GenericGroupInfos(catalogue()).images(false, pictureConditions(std::string("slevel=12&bogus=mac_address"))),
            kEmptyPictList);
  EXPECT_EQ(GenericGroupInfos(catalogue()).images(false, pictureConditions(std::string("slevel=12&name=mac_address"))),
            kEmptyPictList);
}

TEST_F(GenericTest, BackImagesReadTheKindOneFolderUnderTheGenericMaterialFolder) {
  touch(dataFolder() + "/sozai/" + kGeneric + "/back/b.png");
  touch(front() + "/back/front_copy.png");
  EXPECT_EQ(GenericGroupInfos(catalogue()).images(true, pictureConditions("slevel=21")),
            "<pictInfoList>\n" + pictInfoLines(0, dataUrl() + "/sozai/" + kGenericUrl + "/back/b.png") +
                "  </pictInfoList>\n");
  // The same key on the front side finds no kind-4 group.
  EXPECT_EQ(GenericGroupInfos(catalogue()).images(false, pictureConditions("slevel=21")), kEmptyPictList);
}

TEST_F(GenericTest, EmptyFolderValueWalksTheWholeGenericFolder) {
  touch(front() + "/animals/cat.png");
  touch(front() + "/plants/leaf.png");
  const std::string reply = GenericGroupInfos(catalogue()).images(false, pictureConditions("slevel=40"));
  EXPECT_NE(reply.find("/animals/cat.png  </thumbUrl>"), std::string::npos);
  EXPECT_NE(reply.find("/plants/leaf.png  </thumbUrl>"), std::string::npos);
}

}  // namespace
}  // namespace tessavo
