#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/folders.h"
#include "store/logs.h"
#include "store/paper_infos.h"
#include "store/paper_reply.h"
#include "store/svg_data.h"
#include "store/this_computer.h"
#include "tests/store/catalogue_fixture.h"

namespace tessavo {
namespace {

using testing::execute;
using testing::part;
using testing::productNumbers;
using testing::queryRows;
using testing::Row;
using testing::StoreTest;

class PaperDetailTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    testing::importReferenceTables(database());
    PaperInfos(database())
        .importData({
            part(
                "1", "3", "1", "Two sided", "P1-S", "表",
                {{"goodsPartsNo", "P1"}, {"paperFieldsNo", "8"}, {"partsUrl", "http://x/1"}, {"goodsAllEdit", "全体"}}),
            part("2", "3", "1", "Two sided", "P1-S", "裏", {{"goodsPartsNo", "P1"}, {"paperFieldsNo", "4"}}),
            part("3", "5", "2", "No fields", "P2-S", "なし", {{"goodsPartsNo", "P2"}, {"goodsAllEdit", "個別"}}),
            part("4", "5", "2", "和紙", "P3-S", "なし",
                 {{"goodsPartsNo", "和紙-1"}, {"goodsAllEdit", "なし"}, {"paperFieldsNo", "6"}}),
        });
  }
};

// Parts blocks (their PAPER_GOODS_BACK_FRONT values) and PAPER_GOODS_NUMBER of a detail.
struct DetailShape {
  // One entry per parts block, in reply order, so a wrong order fails as well as a wrong
  // selection.
  std::vector<std::string> sides;
  // Empty both when the element is absent and when it has no text;
  // PartsBlocksWrittenWithoutNumberWhenFirstFieldsNull tells the two apart.
  std::string number;
  bool operator==(const DetailShape&) const = default;
};

// Reads the reply with patterns instead of an XML parser, which suits replies that carry unescaped
// text such as "Card & <Co>". A value ends at the next "<", so a value that itself holds one would
// be cut there.
DetailShape shapeOf(const std::string& reply) {
  DetailShape shape;
  static const std::regex side("<PAPER_GOODS_BACK_FRONT>([^<]*)<");
  for (auto it = std::sregex_iterator(reply.begin(), reply.end(), side); it != std::sregex_iterator(); ++it) {
    shape.sides.push_back((*it)[1]);
  }
  std::smatch number;
  // Takes the first match only, since the number stands once, ahead of the parts blocks. The
  // closing ">" in the pattern keeps longer element names out.
  if (std::regex_search(reply, number, std::regex("<PAPER_GOODS_NUMBER>([^<]*)<"))) shape.number = number[1];
  return shape;
}

void PrintTo(const DetailShape& s, std::ostream* os) {
  *os << "number=" << s.number << " sides=";
  for (const auto& side : s.sides) *os << side << ",";
}

struct DetailCase {
  // Becomes the end of the test's name, so it must be unique in the table and hold only characters
  // that GoogleTest allows there.
  const char* name;
  const char* target;
  DetailShape shape;
};

void PrintTo(const DetailCase& c, std::ostream* os) { *os << c.target; }

// PaperDetailTest already derives from testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in that base a second time.
class DetailConditionTest : public PaperDetailTest, public ::testing::WithParamInterface<DetailCase> {};

TEST_P(DetailConditionTest, SelectsPartsAndCountsThem) {
  EXPECT_EQ(shapeOf(PaperInfos(database()).getDetail(decodedItems(GetParam().target))), GetParam().shape);
}

// The number counts the selected rows: P1 without a side gives 2, although its rows hold 8 and 4
// in paperFieldsNo. The words in the request are mapped to stored ones: front to 表, back to 裏,
// overall to 全体, partial to 個別, and another goodsAllEdit value to なし. An unknown side such as
// FRONT selects nothing, and so does create_at alone, although each row has that very date.
INSTANTIATE_TEST_SUITE_P(
    Cases, DetailConditionTest,
    ::testing::Values(
        DetailCase{"FrontOfTwoSided", "/dbAccess/DETAIL@goodsPartsNo=P1&goodsBackFront=front", {{"表"}, "1"}},
        DetailCase{"BothSides", "/dbAccess/DETAIL@goodsPartsNo=P1", {{"表", "裏"}, "2"}},
        DetailCase{"FrontTestedFirst", "/dbAccess/DETAIL@goodsPartsNo=P1&goodsBackFront=frontback", {{"表"}, "1"}},
        DetailCase{"Back", "/dbAccess/DETAIL@goodsPartsNo=P1&mpi.goodsBackFront=back", {{"裏"}, "1"}},
        DetailCase{"SideIsCaseSensitive", "/dbAccess/DETAIL@goodsPartsNo=P1&goodsBackFront=FRONT", {{}, ""}},
        DetailCase{"AllEditOverallIsWhole", "/dbAccess/DETAIL@goodsAllEdit=overall", {{"表"}, "1"}},
        DetailCase{"AllEditPartialIsIndividual", "/dbAccess/DETAIL@goodsAllEdit=partial", {{"なし"}, ""}},
        DetailCase{"AllEditOtherIsNone", "/dbAccess/DETAIL@goodsAllEdit=x&goods=%E5%92%8C%E7%B4%99", {{"なし"}, "1"}},
        DetailCase{"EncodedJapaneseDecoded", "/dbAccess/DETAIL@goodsPartsNo=%E5%92%8C%E7%B4%99-1", {{"なし"}, "1"}},
        DetailCase{"NullFieldsLeaveOutNumber", "/dbAccess/DETAIL@goodsPartsNo=P2", {{"なし"}, ""}},
        DetailCase{"NoConditionColumn", "/dbAccess/DETAIL@create_at=2024-01-01 00:00:00", {{}, ""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PaperDetailTest, DetailReplyBytes) {
  EXPECT_EQ(PaperInfos(database()).getDetail(decodedItems("/dbAccess/DETAIL@goodsPartsNo=P1&goodsBackFront=front")),
            "<PAPER_INFO>\n"
            "  <PAPER_GOODS>\n"
            "    <PAPER_GOODS_NAME>Two sided</PAPER_GOODS_NAME>\n"
            "    <PAPER_GOODS_PART_NUMBER>P1</PAPER_GOODS_PART_NUMBER>\n"
            "    <PAPER_GOODS_NUMBER>1</PAPER_GOODS_NUMBER>\n"
            "    <PAPER_GOODS_PARTS>\n"
            "    <PAPER_GOODS_SEARCH_PART_NUMBER>P1-S</PAPER_GOODS_SEARCH_PART_NUMBER>\n"
            "    <PAPER_GOODS_BACK_FRONT>表</PAPER_GOODS_BACK_FRONT>\n"
            "    <PAPER_GOODS_ALL_EDIT>全体</PAPER_GOODS_ALL_EDIT>\n"
            "    <PAPER_GOODS_PARTS_SIZE>A4</PAPER_GOODS_PARTS_SIZE>\n"
            "    <PAPER_GOODS_PARTS_H>297.0</PAPER_GOODS_PARTS_H>\n"
            "    <PAPER_GOODS_PARTS_W>210.0</PAPER_GOODS_PARTS_W>\n"
            "    <PAPER_GOODS_PARTS_FIELDS>8</PAPER_GOODS_PARTS_FIELDS>\n"
            "    <PAPER_GOODS_LOCATION_TYPE></PAPER_GOODS_LOCATION_TYPE>\n"
            "    <PAPER_GOODS_PARTS_URL></PAPER_GOODS_PARTS_URL>\n"
            "    <PAPER_GOODS_JAN_CODE></PAPER_GOODS_JAN_CODE>\n"
            "  </PAPER_GOODS_PARTS>\n"
            "  </PAPER_GOODS>\n"
            "  </PAPER_INFO>\n");
}

TEST_F(PaperDetailTest, DetailReplyBytesOfAPartWithEveryField) {
  // The common elements come once, the count replaces paperFieldsNo there, the
  // layout numbers carry two underscores, and the parts URL stays empty.
  PaperInfos(database()).importData({testing::fullPart()});
  EXPECT_EQ(PaperInfos(database()).getDetail(decodedItems("/dbAccess/DETAIL@goodsPartsNo=PN-201")),
            "<PAPER_INFO>\n"
            "  <PAPER_GOODS>\n"
            "    <PAPER_GOODS_NAME>Card & <Co></PAPER_GOODS_NAME>\n"
            "    <PAPER_GOODS_PART_NUMBER>PN-201</PAPER_GOODS_PART_NUMBER>\n"
            "    <PAPER_GOODS_SEARCH_NUMBER>v-searchNo</PAPER_GOODS_SEARCH_NUMBER>\n"
            "    <PAPER_GOODS_NUMBER>1</PAPER_GOODS_NUMBER>\n"
            "    <PAPER_GOODS_PARTS>\n"
            "    <PAPER_GOODS_SEARCH_PART_NUMBER>F-1</PAPER_GOODS_SEARCH_PART_NUMBER>\n"
            "    <PAPER_GOODS_BACK_FRONT>表</PAPER_GOODS_BACK_FRONT>\n"
            "    <PAPER_GOODS_ALL_EDIT>全体</PAPER_GOODS_ALL_EDIT>\n"
            "    <PAPER_GOODS_DISPLAY_PART_NUMBER>v-goodsDisplayLabel</PAPER_GOODS_DISPLAY_PART_NUMBER>\n"
            "    <PAPER_GOODS_THUMB>v-goodsThumbName</PAPER_GOODS_THUMB>\n"
            "    <PAPER_GOODS_THUMB2>v-goodsThumbName2</PAPER_GOODS_THUMB2>\n"
            "    <PAPER_GOODS_FILE_NAME>v-goodsPictFileName</PAPER_GOODS_FILE_NAME>\n"
            "    <PAPER_GOODS_PICT_LABEL>v-goodsPictPartsLabel</PAPER_GOODS_PICT_LABEL>\n"
            "    <PAPER_GOODS_PICT_CUT>v-goodsPictPartsCut</PAPER_GOODS_PICT_CUT>\n"
            "    <PAPER_GOODS_PICT_BENDING>v-goodsPictPartsBending</PAPER_GOODS_PICT_BENDING>\n"
            "    <PAPER_GOODS_PICT_DESIGN1>v-goodsPictPartsDesign1</PAPER_GOODS_PICT_DESIGN1>\n"
            "    <PAPER_GOODS_PICT_DESIGN2>v-goodsPictPartsDesign2</PAPER_GOODS_PICT_DESIGN2>\n"
            "    <PAPER_GOODS_MASK>v-goodsPictMask</PAPER_GOODS_MASK>\n"
            "    <PAPER_GOODS_TYPE>v-goodsType</PAPER_GOODS_TYPE>\n"
            "    <PAPER_GOODS_LABEL>v-goodsLabel</PAPER_GOODS_LABEL>\n"
            "    <PAPER_GOODS_DRAW_SIZE>2</PAPER_GOODS_DRAW_SIZE>\n"
            "    <PAPER_GOODS_PARTS_SIZE>B5</PAPER_GOODS_PARTS_SIZE>\n"
            "    <PAPER_GOODS_PARTS_H>257.0</PAPER_GOODS_PARTS_H>\n"
            "    <PAPER_GOODS_PARTS_W>182.0</PAPER_GOODS_PARTS_W>\n"
            "    <PAPER_GOODS_PARTS_FIELDS>10</PAPER_GOODS_PARTS_FIELDS>\n"
            "    <PAPER_GOODS_LOCATION_TYPE></PAPER_GOODS_LOCATION_TYPE>\n"
            "    <PAPER_GOODS_PARTS__FIELDS_H_NUMBER>5</PAPER_GOODS_PARTS__FIELDS_H_NUMBER>\n"
            "    <PAPER_GOODS_PARTS__FIELDS_W_NUMBER>2</PAPER_GOODS_PARTS__FIELDS_W_NUMBER>\n"
            "    <PAPER_GOODS_PARTS_ONE_PIECE_H>51.0</PAPER_GOODS_PARTS_ONE_PIECE_H>\n"
            "    <PAPER_GOODS_PARTS_ONE_PIECE_W>91.25</PAPER_GOODS_PARTS_ONE_PIECE_W>\n"
            "    <PAPER_GOODS_PARTS_UNFILLED_SPACE_UP>11.0</PAPER_GOODS_PARTS_UNFILLED_SPACE_UP>\n"
            "    <PAPER_GOODS_PARTS_UNFILLED_SPACE_DOWN>11.5</PAPER_GOODS_PARTS_UNFILLED_SPACE_DOWN>\n"
            "    <PAPER_GOODS_PARTS_UNFILLED_SPACE_LEFT>14.0</PAPER_GOODS_PARTS_UNFILLED_SPACE_LEFT>\n"
            "    <PAPER_GOODS_PARTS_UNFILLED_SPACE_RIGHT>14.0</PAPER_GOODS_PARTS_UNFILLED_SPACE_RIGHT>\n"
            "    <PAPER_GOODS_PARTS_UNFILLED_SPACE_UP_DOWN>0.0</PAPER_GOODS_PARTS_UNFILLED_SPACE_UP_DOWN>\n"
            "    <PAPER_GOODS_PARTS_UNFILLED_SPACE_LEFT_RIGHTH>0.5</PAPER_GOODS_PARTS_UNFILLED_SPACE_LEFT_RIGHTH>\n"
            "    <PAPER_GOODS_PARTS_URL></PAPER_GOODS_PARTS_URL>\n"
            "    <PAPER_GOODS_JAN_CODE>v-jan_code</PAPER_GOODS_JAN_CODE>\n"
            "  </PAPER_GOODS_PARTS>\n"
            "  </PAPER_GOODS>\n"
            "  </PAPER_INFO>\n");
}

TEST_F(PaperDetailTest, NoMatchingRowGivesEmptyGoodsBlock) {
  EXPECT_EQ(PaperInfos(database()).getDetail(decodedItems("/dbAccess/DETAIL@goodsPartsNo=none")),
            "<PAPER_INFO>\n  <PAPER_GOODS>\n  </PAPER_GOODS>\n  </PAPER_INFO>\n");
}

TEST_F(PaperDetailTest, PartsBlocksWrittenWithoutNumberWhenFirstFieldsNull) {
  const std::string reply = PaperInfos(database()).getDetail(decodedItems("/dbAccess/DETAIL@goodsPartsNo=P2"));
  EXPECT_EQ(reply.find("PAPER_GOODS_NUMBER"), std::string::npos);
  EXPECT_NE(reply.find("    <PAPER_GOODS_PARTS>\n"), std::string::npos);
}

// The usage log, and the recently used list read from it.
class RecentListTest : public PaperDetailTest {
 protected:
  void SetUp() override {
    PaperDetailTest::SetUp();
    RecordList parts;
    for (const char* name : {"B", "C", "D", "E", "F", "G"}) {
      const std::string id = std::to_string(100 + (name[0] - 'A'));
      parts.push_back(part(id, name[0] < 'E' ? "3" : "5", "1", std::string("Product ") + name, name));
    }
    // A second part of G with a greater number: the list shows the smallest.
    parts.push_back(part("150", "5", "1", "Product G back", "G", "裏"));
    PaperInfos(database()).importData(parts);
  }
  void logUse(const std::string& product, const std::string& time) {
    ASSERT_TRUE(Logs(database()).setLog(*productUse("/dbAccess/LOG@searchSelNo=" + product + "&time=" + time)));
  }
};

TEST_F(RecentListTest, FiveNewestOnePerProductNewestFirst) {
  int minute = 10;
  for (const char* product : {"B", "C", "D", "E", "F", "G"})
    logUse(product, "2024-05-01%2010:" + std::to_string(minute++) + ":00");
  logUse("C", "2024-05-01%2010:09:00");  // an older second use changes nothing
  EXPECT_EQ(productNumbers(PaperInfos(database()).getRecent(decodedItems("/dbAccess/RECENT@mac_address=x"))),
            (std::vector<std::string>{"106", "105", "104", "103", "102"}));
}

TEST_F(RecentListTest, ProductUsedAgainMovesToTheFront) {
  int minute = 10;
  for (const char* product : {"B", "C", "D", "E", "F", "G"})
    logUse(product, "2024-05-01%2010:" + std::to_string(minute++) + ":00");
  logUse("B", "2024-05-01%2011:00:00");
  EXPECT_EQ(productNumbers(PaperInfos(database()).getRecent(decodedItems("/dbAccess/RECENT@mac_address=x"))),
            (std::vector<std::string>{"101", "106", "105", "104", "103"}));
}

TEST_F(RecentListTest, ConditionsOnlyNarrowTheFive) {
  int minute = 10;
  for (const char* product : {"B", "C", "D", "E", "F", "G"})
    logUse(product, "2024-05-01%2010:" + std::to_string(minute++) + ":00");
  EXPECT_EQ(
      productNumbers(PaperInfos(database()).getRecent(decodedItems("/dbAccess/RECENT@mac_address=x&category_id=3"))),
      (std::vector<std::string>{"103", "102"}));
  EXPECT_EQ(productNumbers(
                PaperInfos(database()).getRecent(decodedItems("/dbAccess/RECENT@usage=product%20f&mac_address=x"))),
            (std::vector<std::string>{"105"}));
  EXPECT_EQ(productNumbers(
                PaperInfos(database()).getRecent(decodedItems("/dbAccess/RECENT@mac_address=x&ll.event_contents3=D"))),
            (std::vector<std::string>{"103"}));
  // No "1"/"13" rule here: category 1 means category 1 only.
  EXPECT_TRUE(
      productNumbers(PaperInfos(database()).getRecent(decodedItems("/dbAccess/RECENT@mac_address=x&category_id=1")))
          .empty());
  EXPECT_EQ(PaperInfos(database()).getRecent(decodedItems("/dbAccess/RECENT@mac_address=x&id=101")), kEmptyProductList);
}

TEST_F(RecentListTest, OnlyThisComputersPaperUsesCount) {
  logUse("B", "2024-05-01%2010:00:00");
  ASSERT_TRUE(
      execute("INSERT INTO logs (mac_address, event_type, event_contents3, create_at) VALUES "
              "('00-00-00-00-00-01', 3, 'C', '2024-06-01'), (?, 2, 'D', '2024-06-01')",
              {ThisComputer::machineAddress()}));
  EXPECT_EQ(
      productNumbers(PaperInfos(database()).getRecent(decodedItems("/dbAccess/RECENT@mac_address=00-00-00-00-00-01"))),
      (std::vector<std::string>{"101"}));
}

TEST_F(RecentListTest, LogRowHoldsUseByPositionNotKey) {
  ASSERT_TRUE(Logs(database()).setLog(*productUse("/dbAccess/LOG@product=ABC-123&time=2024-05-01%2010%3A00%3A00")));
  ASSERT_TRUE(Logs(database()).setLog(*productUse("/dbAccess/LOG@time=2024-05-02%2010:00:00&product=it's&extra=1")));
  EXPECT_EQ(queryRows("SELECT mac_address, event_type, event_contents1, event_contents2, event_contents3,"
                      " create_at, update_at FROM logs ORDER BY id"),
            (std::vector<Row>{
                {ThisComputer::machineAddress(), "3", "", "", "ABC-123", "2024-05-01 10:00:00", "2024-05-01 10:00:00"},
                {ThisComputer::machineAddress(), "3", "", "", "2024-05-02 10:00:00", "it's", "it's"}}));
}

TEST(RecentWithoutFolderTest, EveryRequestGetsItsEmptyReply) {
  testing::CatalogueHome home;
  EXPECT_EQ(PaperInfos(home.database()).getRecent(decodedItems("/dbAccess/RECENT@mac_address=x")), kEmptyProductList);
  EXPECT_EQ(PaperInfos(home.database()).srch(searchItems("/dbAccess/SEARCH@usage=a")), kEmptyProductList);
  EXPECT_EQ(PaperInfos(home.database()).getDetail(decodedItems("/dbAccess/DETAIL@goods=a")), kEmptyDetail);
  EXPECT_FALSE(Logs(home.database()).setLog(*productUse("/dbAccess/LOG@a=1&b=2")));
  EXPECT_FALSE(std::filesystem::exists(home.root() + "/share"));
}

class SvgDataTest : public StoreTest {
 protected:
  void write(const std::string& relative, const std::string& content) {
    // The path is relative to the data folder, and a leading ".." puts the file beside it, as
    // SvgRequestTest does with outside.svg.
    const auto path = std::filesystem::path(dataFolder()) / relative;
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of the statement, so the content is on disk
    // before a request reads it.
    std::ofstream(path, std::ios::binary) << content;
  }
};

struct SvgCase {
  const char* name;
  const char* target;
  // nullopt means that no file is served, which is not the same as serving an empty one.
  std::optional<std::string> text;
};

void PrintTo(const SvgCase& c, std::ostream* os) { *os << c.target; }

class SvgRequestTest : public SvgDataTest, public ::testing::WithParamInterface<SvgCase> {
 protected:
  void SetUp() override {
    SvgDataTest::SetUp();
    write("svg/a.svg", "<svg>a</svg>");
    write("svg/名前 1.svg", "<svg>日本</svg>");
    write("svg/bad.svg", "\xff\xfe<svg/>");
    write("svg/label@2x.svg", "<svg>2x</svg>");
    write("svg/100%.svg", "<svg>100</svg>");
    write("svg/名前 R&B = #1 +? @.svg", "<svg>mixed</svg>");
    write("../outside.svg", "<svg>secret</svg>");
    std::filesystem::create_symlink(dataFolder() + "/../outside.svg", dataFolder() + "/svg/out.svg");
    std::filesystem::create_symlink("a.svg", dataFolder() + "/svg/in.svg");
    std::filesystem::create_symlink("/etc", dataFolder() + "/etc");
  }
};

TEST_P(SvgRequestTest, ServesOnlyFilesInsideTheDataFolder) {
  const auto paths = svgPaths(GetParam().target);
  EXPECT_EQ(paths ? SvgData(dataFolder()).getSVG(*paths) : std::nullopt, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SvgRequestTest,
    ::testing::Values(SvgCase{"PlainPath", "/dbAccess/SVG_DATA@svg/a.svg", "<svg>a</svg>"},
                      SvgCase{"EndsAtNextAt", "/dbAccess/SVG_DATA@svg/a.svg@ignored", "<svg>a</svg>"},
                      SvgCase{"LeadingSlashIsJoined", "/dbAccess/SVG_DATA@/svg/a.svg", "<svg>a</svg>"},
                      SvgCase{"PercentEncodedName", "/dbAccess/SVG_DATA@svg/%E5%90%8D%E5%89%8D%201.svg",
                              "<svg>日本</svg>"},
                      // File names as a browser sends them: "@", "&", "=", "+" and a "%"
                      // without two hexadecimal digits as they are, the rest encoded.
                      SvgCase{"AtInNameAsSent", "/dbAccess/SVG_DATA@/svg/label@2x.svg", "<svg>2x</svg>"},
                      SvgCase{"AtInNameEncoded", "/dbAccess/SVG_DATA@/svg/label%402x.svg", "<svg>2x</svg>"},
                      SvgCase{"LiteralPercentAsSent", "/dbAccess/SVG_DATA@svg/100%.svg", "<svg>100</svg>"},
                      SvgCase{"LiteralPercentEncoded", "/dbAccess/SVG_DATA@svg/100%25.svg", "<svg>100</svg>"},
                      SvgCase{"MixedName", "/dbAccess/SVG_DATA@svg/%E5%90%8D%E5%89%8D%20R&B%20=%20%231%20+%3F%20@.svg",
                              "<svg>mixed</svg>"},
                      SvgCase{"LinkInsideFolder", "/dbAccess/SVG_DATA@svg/in.svg", "<svg>a</svg>"},
                      SvgCase{"DotDot", "/dbAccess/SVG_DATA@../outside.svg", std::nullopt},
                      SvgCase{"EncodedDotDot", "/dbAccess/SVG_DATA@svg/%2E%2E/%2E%2E/outside.svg", std::nullopt},
                      SvgCase{"LinkLeadingOut", "/dbAccess/SVG_DATA@svg/out.svg", std::nullopt},
                      SvgCase{"FolderLinkLeadingOut", "/dbAccess/SVG_DATA@etc/hostname", std::nullopt},
                      SvgCase{"Missing", "/dbAccess/SVG_DATA@svg/none.svg", std::nullopt},
                      SvgCase{"Folder", "/dbAccess/SVG_DATA@svg", std::nullopt},
                      SvgCase{"NotUtf8", "/dbAccess/SVG_DATA@svg/bad.svg", std::nullopt},
                      SvgCase{"NoAt", "/dbAccess/SVG_DATA", std::nullopt},
                      SvgCase{"InvalidPercent", "/dbAccess/SVG_DATA@svg/a%2.svg", std::nullopt},
                      SvgCase{"NulByte", "/dbAccess/SVG_DATA@svg/a.svg%00.png", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessavo
