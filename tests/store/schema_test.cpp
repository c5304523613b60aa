#include <gtest/gtest.h>

#include <sstream>

#include "store/catalogue_database.h"
#include "store/schema.h"
#include "tests/store/store_fixture.h"

namespace tessavo {
namespace {

using testing::execute;
using testing::LogCapture;
using testing::queryRows;
using testing::StoreTest;

// The catalogue's tables as the product declares them: "table: column TYPE, ...".
const char* const kExpectedSchema[] = {
    "kbn_infos: id INTEGER PRIMARY KEY, kbn INTEGER, kbnId INTEGER, name TEXT, create_at TEXT, update_at TEXT",
    "categories: id INTEGER PRIMARY KEY, categoryId INTEGER, name TEXT, thumbnail TEXT, create_at TEXT, update_at TEXT",
    "paper_size_infos: id INTEGER PRIMARY KEY, paperSizeId INTEGER, name TEXT, etcId INTEGER, sizeH float, sizeW "
    "float, create_at TEXT, update_at TEXT",
    "modify_kinds: id INTEGER PRIMARY KEY, modifyKind INTEGER, name TEXT, thumbnail TEXT, create_at TEXT, update_at "
    "TEXT",
    "paper_infos: id INTEGER PRIMARY KEY, paperInfoId INTEGER, category_id INTEGER, goods TEXT, goodsPartsNo TEXT, "
    "searchNo TEXT, searchSelNo TEXT, goodsBackFront TEXT, goodsAllEdit TEXT, goodsDisplayLabel TEXT, goodsThumbName "
    "TEXT, goodsThumbName2 TEXT, goodsPictFileName TEXT, goodsPictPartsLabel TEXT, goodsPictPartsCut TEXT, "
    "goodsPictPartsBending TEXT, goodsPictPartsDesign1 TEXT, goodsPictPartsDesign2 TEXT, goodsPictMask TEXT, goodsType "
    "TEXT, goodsLabel TEXT, goodsDrawSize INTEGER, paperSizeInfo_id INTEGER, templateInfo_id INTEGER, paperFieldsNo "
    "INTEGER, paperLocationType INTEGER, paperFieldsHNo INTEGER, paperFieldsWNo INTEGER, paperOnePieceH REAL, "
    "paperOnePieceW REAL, paperUnfiliedSpaceU REAL, paperUnfiliedSpaceD REAL, paperUnfiliedSpaceL REAL, "
    "paperUnfiliedSpaceR REAL, paperUnfiliedSpaceUD REAL, paperUnfiliedSpaceLR REAL, partsUrl TEXT, create_at TEXT, "
    "update_at TEXT, jan_code TEXT",
    "paper_group_infos: id INTEGER PRIMARY KEY, paperGroupId INTEGER, name TEXT, create_at TEXT, update_at TEXT",
    "pict_group_infos: id INTEGER PRIMARY KEY, pictGroupId INTEGER, pictCategoryId INTEGER, paperGroupId INTEGER, "
    "folder TEXT, thumbnailUrl TEXT, thumbnailHitUrl TEXT, thumbnailUpUrl TEXT, thumbnailDisUrl TEXT, "
    "thumbnailClickUrl TEXT, create_at TEXT, update_at TEXT",
    "generic_group_infos: id INTEGER PRIMARY KEY, groupInfoId INTEGER, kbn INTEGER, level TEXT, subLevel TEXT, "
    "hasSubLevel TEXT, name TEXT, folder TEXT, thumbnailUrl TEXT, thumbnailHitUrl TEXT, thumbnailUpUrl TEXT, "
    "thumbnailDisUrl TEXT, thumbnailClickUrl TEXT, create_at TEXT, update_at TEXT",
    "paper_relation2s: id INTEGER PRIMARY KEY, kbn INTEGER, goodsPartsNo TEXT, itemId INTEGER, create_at TEXT, "
    "update_at TEXT",
    "logs: id INTEGER PRIMARY KEY, mac_address TEXT, event_type INTEGER, event_contents1 TEXT, event_contents2 TEXT, "
    "event_contents3 TEXT, create_at TEXT, update_at TEXT",
    "template_infos: id INTEGER PRIMARY KEY, templateInfoId INTEGER, templateName TEXT, goodsThumbName TEXT, "
    "templateUrl TEXT, thumbnailUrl TEXT, create_at TEXT, update_at TEXT",
    "pict_group_top_level_infos: id INTEGER PRIMARY KEY, topLevelId INTEGER, paperGroupId INTEGER, name TEXT, folder "
    "TEXT, thumbnailUrl TEXT, thumbnailHitUrl TEXT, thumbnailUpUrl TEXT, thumbnailDisUrl TEXT, thumbnailClickUrl TEXT, "
    "create_at TEXT, update_at TEXT",
    "pict_group_sub_level_infos: id INTEGER PRIMARY KEY, topLevelId INTEGER, subLevelId INTEGER, name TEXT, folder "
    "TEXT, create_at TEXT, update_at TEXT",
    "pict_generic_history_infos: id INTEGER, topLevelId INTEGER, thumbUrl TEXT PRIMARY KEY, imageUrl TEXT",
};

// "name TYPE" of every column of `table`, read back through PRAGMA table_info.
std::string declaredColumns(CatalogueDatabase& database, const std::string& table) {
  std::string text;
  for (const auto& row : queryRows(database, "PRAGMA table_info(" + table + ")")) {
    if (!text.empty()) text += ", ";
    text += row[1].value_or("?") + " " + row[2].value_or("?");
    if (row[5].value_or("0") != "0") text += " PRIMARY KEY";
  }
  return text;
}

using SchemaTest = StoreTest;

TEST_F(SchemaTest, NewDatabaseGetsEveryTableColumnAndDeclaredType) {
  std::vector<std::string> expectedNames;
  for (const char* line : kExpectedSchema) {
    const std::string text(line);
    const std::string table = text.substr(0, text.find(':'));
    expectedNames.push_back(table);
    EXPECT_EQ(table + ": " + declaredColumns(database(), table), text);
  }
  std::vector<std::string> names;
  for (const auto& row : queryRows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid")) {
    names.push_back(*row[0]);
  }
  EXPECT_EQ(names, expectedNames);
  // Beyond the automatic one of the text primary key, only the lookup indexes of the requests.
  std::vector<std::string> indexes;
  for (const auto& row : queryRows("SELECT tbl_name || ': ' || sql FROM sqlite_master WHERE type = 'index' AND sql IS "
                                   "NOT NULL ORDER BY name")) {
    indexes.push_back(*row[0]);
  }
  EXPECT_EQ(indexes, (std::vector<std::string>{
                         "categories: CREATE INDEX categories_categoryId ON categories (categoryId)",
                         "logs: CREATE INDEX logs_recent_uses ON logs (mac_address, event_type, event_contents3, create_at)",
                         "paper_infos: CREATE INDEX paper_infos_paperInfoId ON paper_infos (paperInfoId)",
                         "paper_infos: CREATE INDEX paper_infos_searchSelNo ON paper_infos (searchSelNo)",
                         "paper_size_infos: CREATE INDEX paper_size_infos_paperSizeId ON paper_size_infos (paperSizeId)",
                     }));
}

TEST_F(SchemaTest, SecondSetupRequestChangesNothing) {
  ASSERT_TRUE(execute("INSERT INTO categories (id, name) VALUES (1, 'kept')"));
  const auto before = queryRows("SELECT sql FROM sqlite_master ORDER BY name");
  database().createTableData();
  EXPECT_EQ(queryRows("SELECT sql FROM sqlite_master ORDER BY name"), before);
  EXPECT_EQ(queryRows("SELECT name FROM categories")[0][0], "kept");
}

TEST_F(SchemaTest, StoppedAtFirstFailingTable) {
  // An index named like the fifth table makes its creation fail; the tables after it are not made.
  ASSERT_TRUE(execute("DROP TABLE paper_infos"));
  ASSERT_TRUE(execute("DROP TABLE paper_group_infos"));
  ASSERT_TRUE(execute("CREATE INDEX paper_infos ON categories (name)"));
  database().createTableData();
  EXPECT_TRUE(queryRows("SELECT name FROM sqlite_master WHERE name = 'paper_group_infos'").empty());
  EXPECT_FALSE(queryRows("SELECT name FROM sqlite_master WHERE name = 'modify_kinds'").empty());
}

// A paper_infos table as older catalogue files have it: every column but jan_code.
void makeOldPaperInfos(CatalogueDatabase& database, const std::string& extraColumn = "") {
  ASSERT_TRUE(execute(database, "DROP TABLE paper_infos"));
  ASSERT_TRUE(execute(
      database,
      "CREATE TABLE paper_infos (id INTEGER PRIMARY KEY, searchSelNo TEXT, goodsBackFront TEXT" + extraColumn + ")"));
}

using ColumnUpgradeTest = StoreTest;

TEST_F(ColumnUpgradeTest, MissingJanCodeIsAddedAsTextAndLogged) {
  makeOldPaperInfos(database());
  ASSERT_TRUE(execute("INSERT INTO paper_infos (id, searchSelNo) VALUES (7, 'A')"));
  {
    LogCapture log;
    database().checkColumnTable("paper_infos", "jan_code");
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"insertCoulumn=ALTER TABLE paper_infos ADD jan_code TEXT", "r=0", "r=101"}));
  }
  EXPECT_EQ(declaredColumns(database(), "paper_infos"),
            "id INTEGER PRIMARY KEY, searchSelNo TEXT, goodsBackFront TEXT, jan_code TEXT");
  EXPECT_EQ(queryRows("SELECT jan_code FROM paper_infos WHERE id = 7")[0][0], std::nullopt);

  LogCapture again;
  database().checkColumnTable("paper_infos", "jan_code");
  EXPECT_TRUE(again.lines().empty());
}

TEST_F(ColumnUpgradeTest, UpperCaseColumnDoesNotCountAsJanCode) {
  makeOldPaperInfos(database(), ", JAN_CODE TEXT");
  EXPECT_TRUE(database().isColumnTable("paper_infos", "jan_code"));
  LogCapture log;
  database().checkColumnTable("paper_infos", "jan_code");
  // SQLite column names are case-insensitive, so the table change itself fails; its codes are logged.
  ASSERT_EQ(log.lines().size(), 3u);
  EXPECT_EQ(log.lines()[1], "r=1");
}

TEST_F(ColumnUpgradeTest, NamesThatAreNoIdentifiersChangeNothing) {
  LogCapture log;
  database().checkColumnTable("paper_infos; DROP TABLE logs", "x");
  database().checkColumnTable("paper_infos", "x TEXT; DROP TABLE logs");
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(queryRows("SELECT name FROM sqlite_master WHERE name = 'logs'").empty());
}

// isColumnTable on a prepared catalogue state: statements to run, expected answer.
struct ProbeCase {
  // Becomes the last part of the test's name, so it must be unique among the cases and made of
  // letters and digits, as GoogleTest requires.
  const char* name;
  // Run in order, each in its own bracket. An empty list leaves the tables as the fixture made
  // them, without rows.
  std::vector<std::string> setup;
  bool expected;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter. Without
// it the case would appear as a dump of its bytes.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

// StoreTest already derives from testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base.
class JanCodeProbeTest : public StoreTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(JanCodeProbeTest, AnswersWhetherTheCatalogueNeedsRefreshing) {
  for (const auto& sql : GetParam().setup) ASSERT_TRUE(execute(sql)) << sql;
  EXPECT_EQ(database().isColumnTable("paper_infos", "jan_code"), GetParam().expected);
  DatabaseBracket bracket(database());
  EXPECT_EQ(database().isJanCode(), GetParam().expected);
}

// Left open on purpose: each use appends the jan_code value and the closing parenthesis, as in
// kProbeRow + "NULL)".
const std::string kProbeRow =
    "INSERT INTO paper_infos (id, searchSelNo, goodsBackFront, jan_code) VALUES (1, 'ZQ-HVN2RA', 'なし', ";

// The answer turns false once a row with this searchSelNo and goodsBackFront has a jan_code that
// is not NULL. Empty text therefore counts as a code, while the same product with another
// goodsBackFront does not count at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, JanCodeProbeTest,
    ::testing::Values(ProbeCase{"TableMissing", {"DROP TABLE paper_infos"}, true},
                      ProbeCase{
                          "ColumnMissing",
                          {"DROP TABLE paper_infos",
                           "CREATE TABLE paper_infos (id INTEGER PRIMARY KEY, searchSelNo TEXT, goodsBackFront TEXT)"},
                          true},
                      ProbeCase{"ProbeProductMissing", {}, true},
                      ProbeCase{"ProbeProductOnOtherSide",
                                {"INSERT INTO paper_infos (id, searchSelNo, goodsBackFront, jan_code) VALUES "
                                 "(1, 'ZQ-HVN2RA', '表', '4901234567894')"},
                                true},
                      ProbeCase{"ProbeCodeNull", {kProbeRow + "NULL)"}, true},
                      ProbeCase{"ProbeCodeEmptyText", {kProbeRow + "'')"}, false},
                      ProbeCase{"ProbeCodeStored", {kProbeRow + "'4901234567894')"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ColumnUpgradeTest, AnswerStaysTrueAfterUpgradeUntilProbeHasCode) {
  makeOldPaperInfos(database());
  EXPECT_TRUE(database().isColumnTable("paper_infos", "jan_code"));
  database().checkColumnTable("paper_infos", "jan_code");
  EXPECT_TRUE(database().isColumnTable("paper_infos", "jan_code"));
  ASSERT_TRUE(execute(kProbeRow + "'4901234567894')"));
  EXPECT_FALSE(database().isColumnTable("paper_infos", "jan_code"));
}

}  // namespace
}  // namespace tessavo
