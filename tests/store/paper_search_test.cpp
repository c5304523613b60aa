#include <gtest/gtest.h>

#include "store/logs.h"
#include "store/paper_infos.h"
#include "store/paper_reply.h"
#include "tests/store/catalogue_fixture.h"

namespace tessavo {
namespace {

using testing::execute;
using testing::fullPart;
using testing::LogCapture;
using testing::part;
using testing::productNumbers;
using testing::queryRows;
using testing::Row;
using testing::StoreTest;

class PaperSearchTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    testing::importReferenceTables(database());
    PaperInfos(database())
        .importData({
            part("101", "3", "1", "Business Card A4", "C-100"),
            part("102", "5", "2", "Address label", "L-200", "なし", {{"searchNo", "A4-L"}}),
            part("103", "3", "13", "Photo card", "C-050"),
            part("104", "1", "2", "Plain", "P-300"),
            part("105", "13", "2", "x'y", "Q-1"),
            part("106", "77", "1", "Orphan card", "C-001"),
            part("107", "5", "2", "50%25 off", "Z-1"),
            part("108", "5", "2", "500-25", "Z-2"),
            part("109", "5", "2", "5 0 2 5", "Z-3", "なし", {{"goodsDisplayLabel", "Disp-77"}}),
            part("110", "5", "1", "Two sided", "D-1", "表"),
            part("111", "5", "1", "Two sided", "D-1", "裏"),
            part("112", "5", "2", "ラベル 白", "J-1"),
            part("113", "5", "2", "ラベル用紙", "J-2"),
            part("114", "5", "2", "Card 4134", "K-1"),
        });
  }
};

// One accepted or refused search: the target is passed to srch unchanged, so its values stand
// there exactly as a client would send them, without decoding.
struct SearchCase {
  // Becomes the end of the gtest test name, so it must be unique within the suite and hold only
  // letters and digits.
  const char* name;
  const char* target;
  // Ids in the order the reply must list them; an empty vector means that no product may be found.
  std::vector<std::string> products;
};

// gtest finds this overload through the namespace of SearchCase and prints the target when a case
// fails, instead of the raw bytes of the struct.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.target; }

class SearchConditionTest : public PaperSearchTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchConditionTest, FindsTheMatchingProductsInSearchPartNumberOrder) {
  EXPECT_EQ(productNumbers(PaperInfos(database()).srch(searchItems(GetParam().target))), GetParam().products);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchConditionTest,
    ::testing::Values(
        SearchCase{"KeywordOverFiveColumnsAnyCategory", "/dbAccess/SEARCH@category_id=99&usage=a4", {"101", "102"}},
        SearchCase{"KeywordInOneCategory", "/dbAccess/SEARCH@category_id=3&usage=CARD", {"103", "101"}},
        SearchCase{"KeywordOnPartNumber", "/dbAccess/SEARCH@usage=pn-104", {"104"}},
        SearchCase{"KeywordOnSearchPartNumber", "/dbAccess/SEARCH@usage=c-05", {"103"}},
        SearchCase{"KeywordOnDisplayPartNumber", "/dbAccess/SEARCH@usage=disp-7", {"109"}},
        SearchCase{"SizeOneAlsoFindsThirteen", "/dbAccess/SEARCH@paperSizeInfo_id=1", {"103", "101", "110", "111"}},
        SearchCase{"CategoryOneAlsoFindsThirteen", "/dbAccess/SEARCH@category_id=1", {"104", "105"}},
        SearchCase{"TextValueComparedWithIntegerColumn", "/dbAccess/SEARCH@category_id=3", {"103", "101"}},
        SearchCase{"ApostropheIsABoundValue", "/dbAccess/SEARCH@goods=x'y", {"105"}},
        SearchCase{"QuotedOrTrickIsJustText", "/dbAccess/SEARCH@goods=x' OR '1'='1", {}},
        SearchCase{"KeywordIsNotDecodedAndPercentIsWildcard", "/dbAccess/SEARCH@usage=50%25", {"107", "108"}},
        // A browser percent-encodes every non-ASCII character: those escapes are
        // decoded, every other one stays as sent.
        SearchCase{
            "JapaneseKeywordAsABrowserSendsIt", "/dbAccess/SEARCH@usage=%E3%83%A9%E3%83%99%E3%83%AB", {"112", "113"}},
        SearchCase{"JapaneseAndAsciiEscapeMixed", "/dbAccess/SEARCH@usage=%E3%83%AB%20%E7%99%BD", {}},
        SearchCase{"JapaneseWithUnderscoreWildcard", "/dbAccess/SEARCH@usage=%E3%83%A9_%E3%83%AB%E7%94%A8", {"113"}},
        SearchCase{"JapaneseKeywordSentRaw", "/dbAccess/SEARCH@usage=ラベル 白", {"112"}},
        SearchCase{"AsciiEscapesStayAsSent", "/dbAccess/SEARCH@usage=%41%34", {"114"}},
        SearchCase{"TruncatedSequenceStaysAsSent", "/dbAccess/SEARCH@usage=%E3%83", {}},
        SearchCase{"SideValueAsSent", "/dbAccess/SEARCH@goodsBackFront=表&goods=Two sided", {"110"}},
        SearchCase{"QualifiedCategoryName", "/dbAccess/SEARCH@mc.name=Cards", {"103", "101"}},
        SearchCase{"ResultNameOfCategory", "/dbAccess/SEARCH@category=Labels&usage=label", {"102"}},
        SearchCase{"ResultNameOfSize", "/dbAccess/SEARCH@goodsPaperSizeName=B5&usage=plain", {"104"}},
        SearchCase{"PlainNamesOfOneJoinedTableEach",
                   "/dbAccess/SEARCH@categoryId=5&sizeW=182",
                   {"112", "113", "114", "102", "107", "108", "109"}},
        SearchCase{"QualifiedRowId", "/dbAccess/SEARCH@mpi.id=105", {"105"}},
        SearchCase{"IdIsNoConditionColumn", "/dbAccess/SEARCH@id=105", {}},
        SearchCase{"AmbiguousNameIsNoConditionColumn", "/dbAccess/SEARCH@name=Cards", {}},
        SearchCase{"UnknownAliasIsNoConditionColumn", "/dbAccess/SEARCH@ll.id=105", {}},
        SearchCase{"StatementTextInKeyIsNoConditionColumn", "/dbAccess/SEARCH@goods) OR (1=1=x", {}},
        SearchCase{"OneBadKeyEmptiesTheWholeList", "/dbAccess/SEARCH@usage=card&update_at=x", {}},
        SearchCase{"MissingCategoryIsNeverFound", "/dbAccess/SEARCH@usage=orphan", {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct MalformedCase {
  const char* name;
  const char* target;
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.target; }

// Shares the product data with the search cases, so an empty reply comes from the form of the
// request and not from an empty catalogue.
class MalformedProductRequestTest : public PaperSearchTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedProductRequestTest, GetsTheEmptyReplyAndStoresNothing) {
  const std::string target = GetParam().target;
  if (target.find("/SEARCH") != std::string::npos) {
    EXPECT_EQ(PaperInfos(database()).srch(searchItems(target)), kEmptyProductList);
  } else if (target.find("/RECENT") != std::string::npos) {
    ASSERT_TRUE(Logs(database()).setLog(*productUse("/dbAccess/LOG@p=C-100&t=2024-05-01 10:00:00")));
    EXPECT_EQ(PaperInfos(database()).getRecent(decodedItems(target)), kEmptyProductList);
  } else if (target.find("/DETAIL") != std::string::npos) {
    EXPECT_EQ(PaperInfos(database()).getDetail(decodedItems(target)), kEmptyDetail);
  } else {
    EXPECT_FALSE(productUse(target).has_value());
    EXPECT_EQ(queryRows("SELECT count(*) FROM logs")[0][0], "0");
  }
}

// Each target breaks one rule of the request form. A trailing & leaves an empty item, which spoils
// the request even though usage=card is valid. In %G1 the G is no hex digit, %4 is cut short, and
// %FF decodes to a byte that is not valid UTF-8. A log request with a single item is refused as
// well.
INSTANTIATE_TEST_SUITE_P(Cases, MalformedProductRequestTest,
                         ::testing::Values(MalformedCase{"SearchWithoutAt", "/dbAccess/SEARCH"},
                                           MalformedCase{"SearchItemWithoutEquals", "/dbAccess/SEARCH@usage"},
                                           MalformedCase{"SearchEmptyItem", "/dbAccess/SEARCH@usage=card&"},
                                           MalformedCase{"SearchEmptyParameterPart", "/dbAccess/SEARCH@"},
                                           MalformedCase{"RecentWithoutMacAddress", "/dbAccess/RECENT@category_id=3"},
                                           MalformedCase{"RecentInvalidPercent",
                                                         "/dbAccess/RECENT@mac_address=x&usage=%G1"},
                                           MalformedCase{"RecentNotUtf8", "/dbAccess/RECENT@mac_address=%FF"},
                                           MalformedCase{"RecentWithoutAt", "/dbAccess/RECENT"},
                                           MalformedCase{"DetailInvalidPercent", "/dbAccess/DETAIL@goodsPartsNo=%4"},
                                           MalformedCase{"DetailItemWithoutEquals", "/dbAccess/DETAIL@goodsPartsNo"},
                                           MalformedCase{"DetailWithoutAt", "/dbAccess/DETAIL"},
                                           MalformedCase{"LogOneItem", "/dbAccess/LOG@product=C-100"},
                                           MalformedCase{"LogWithoutAt", "/dbAccess/LOG"},
                                           MalformedCase{"LogItemWithoutEquals", "/dbAccess/LOG@product=C-100&2024"},
                                           MalformedCase{"LogInvalidPercent", "/dbAccess/LOG@p=C-100&t=%zz"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PaperSearchTest, NullCodeAndFieldsGiveEmptyCodeAndNoFieldElements) {
  const std::string reply = PaperInfos(database()).srch(searchItems("/dbAccess/SEARCH@mpi.id=104"));
  EXPECT_NE(reply.find("    <PAPER_GOODS_JAN_CODE></PAPER_GOODS_JAN_CODE>\n"), std::string::npos);
  EXPECT_NE(reply.find("    <PAPER_GOODS_LOCATION_TYPE></PAPER_GOODS_LOCATION_TYPE>\n"), std::string::npos);
  EXPECT_EQ(reply.find("PAPER_GOODS_NUMBER"), std::string::npos);
  EXPECT_EQ(reply.find("PAPER_GOODS_PARTS_FIELDS>"), std::string::npos);
  EXPECT_EQ(reply.find("PAPER_GOODS_THUMB"), std::string::npos);
}

TEST_F(PaperSearchTest, ProductListReplyBytes) {
  PaperInfos(database()).importData({fullPart()});
  EXPECT_EQ(PaperInfos(database()).srch(searchItems("/dbAccess/SEARCH@mpi.id=201")),
            "<PAPER_INFO>\n"
            "  <PAPER_GOODS>\n"
            "    <PAPER_GOODS_PNO>201</PAPER_GOODS_PNO>\n"
            "    <PAPER_GOODS_CATEGORY>3</PAPER_GOODS_CATEGORY>\n"
            "    <PAPER_GOODS_NAME>Card & <Co></PAPER_GOODS_NAME>\n"
            "    <PAPER_GOODS_PART_NUMBER>PN-201</PAPER_GOODS_PART_NUMBER>\n"
            "    <PAPER_GOODS_SEARCH_NUMBER>v-searchNo</PAPER_GOODS_SEARCH_NUMBER>\n"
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
            "    <PAPER_GOODS_NUMBER>10</PAPER_GOODS_NUMBER>\n"
            "    <PAPER_GOODS_PARTS_FIELDS>10</PAPER_GOODS_PARTS_FIELDS>\n"
            "    <PAPER_GOODS_LOCATION_TYPE></PAPER_GOODS_LOCATION_TYPE>\n"
            "    <PAPER_GOODS_PARTS_FIELDS_H_NUMBER>5</PAPER_GOODS_PARTS_FIELDS_H_NUMBER>\n"
            "    <PAPER_GOODS_PARTS_FIELDS_W_NUMBER>2</PAPER_GOODS_PARTS_FIELDS_W_NUMBER>\n"
            "    <PAPER_GOODS_PARTS_ONE_PIECE_H>51.0</PAPER_GOODS_PARTS_ONE_PIECE_H>\n"
            "    <PAPER_GOODS_PARTS_ONE_PIECE_W>91.25</PAPER_GOODS_PARTS_ONE_PIECE_W>\n"
            "    <PAPER_GOODS_PARTS_UNFILLED_SPACE_UP>11.0</PAPER_GOODS_PARTS_UNFILLED_SPACE_UP>\n"
            "    <PAPER_GOODS_PARTS_UNFILLED_SPACE_DOWN>11.5</PAPER_GOODS_PARTS_UNFILLED_SPACE_DOWN>\n"
            "    <PAPER_GOODS_PARTS_UNFILLED_SPACE_LEFT>14.0</PAPER_GOODS_PARTS_UNFILLED_SPACE_LEFT>\n"
            "    <PAPER_GOODS_PARTS_UNFILLED_SPACE_RIGHT>14.0</PAPER_GOODS_PARTS_UNFILLED_SPACE_RIGHT>\n"
            "    <PAPER_GOODS_PARTS_UNFILLED_SPACE_UP_DOWN>0.0</PAPER_GOODS_PARTS_UNFILLED_SPACE_UP_DOWN>\n"
            "    <PAPER_GOODS_PARTS_UNFILLED_SPACE_LEFT_RIGHTH>0.5</PAPER_GOODS_PARTS_UNFILLED_SPACE_LEFT_RIGHTH>\n"
            "    <PAPER_GOODS_PARTS_URL>v-partsUrl</PAPER_GOODS_PARTS_URL>\n"
            "    <PAPER_GOODS_JAN_CODE>v-jan_code</PAPER_GOODS_JAN_CODE>\n"
            "  </PAPER_GOODS>\n"
            "  </PAPER_INFO>\n");
}

TEST_F(PaperSearchTest, ImportStoresThirtyNineColumnsAndNeverLocationType) {
  PaperInfos(database()).importData({fullPart()});
  EXPECT_EQ(queryRows("SELECT paperLocationType, templateInfo_id, create_at FROM paper_infos WHERE id = 201")[0],
            (Row{std::nullopt, "9", "2024-01-01 00:00:00"}));
  Record changed = fullPart();
  changed["goods"] = "Renamed";
  changed["create_at"] = "2025-01-01 00:00:00";
  changed["update_at"] = "2025-01-01 00:00:00";
  PaperInfos(database()).importData({changed});
  EXPECT_EQ(queryRows("SELECT goods, create_at, update_at, paperLocationType FROM paper_infos WHERE id = 201")[0],
            (Row{"Renamed", "2024-01-01 00:00:00", "2025-01-01 00:00:00", std::nullopt}));
}

TEST_F(PaperSearchTest, ImportIntoOldFileAddsJanCodeFirst) {
  ASSERT_TRUE(execute("DROP TABLE paper_infos"));
  ASSERT_TRUE(
      execute("CREATE TABLE paper_infos (id INTEGER PRIMARY KEY, paperInfoId INTEGER, category_id INTEGER,"
              " goods TEXT, goodsPartsNo TEXT, searchNo TEXT, searchSelNo TEXT, goodsBackFront TEXT,"
              " goodsAllEdit TEXT, goodsDisplayLabel TEXT, goodsThumbName TEXT, goodsThumbName2 TEXT,"
              " goodsPictFileName TEXT, goodsPictPartsLabel TEXT, goodsPictPartsCut TEXT,"
              " goodsPictPartsBending TEXT, goodsPictPartsDesign1 TEXT, goodsPictPartsDesign2 TEXT,"
              " goodsPictMask TEXT, goodsType TEXT, goodsLabel TEXT, goodsDrawSize INTEGER,"
              " paperSizeInfo_id INTEGER, templateInfo_id INTEGER, paperFieldsNo INTEGER,"
              " paperLocationType INTEGER, paperFieldsHNo INTEGER, paperFieldsWNo INTEGER,"
              " paperOnePieceH REAL, paperOnePieceW REAL, paperUnfiliedSpaceU REAL, paperUnfiliedSpaceD REAL,"
              " paperUnfiliedSpaceL REAL, paperUnfiliedSpaceR REAL, paperUnfiliedSpaceUD REAL,"
              " paperUnfiliedSpaceLR REAL, partsUrl TEXT, create_at TEXT, update_at TEXT)"));
  LogCapture log;
  PaperInfos(database()).importData({fullPart()});
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines()[0], "insertCoulumn=ALTER TABLE paper_infos ADD jan_code TEXT");
  EXPECT_EQ(queryRows("SELECT jan_code FROM paper_infos WHERE id = 201")[0][0], "v-jan_code");
}

}  // namespace
}  // namespace tessavo
