#include "store/reference_tables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "store/database_bracket.h"
#include "store/record_import.h"
#include "tests/store/foreign_lock.h"
#include "tests/store/store_fixture.h"

namespace tessavo {
namespace {

using testing::queryRows;
using testing::Row;
using testing::StoreTest;

using ReferenceTablesTest = StoreTest;

// One importer: its table, a first record, the same id with changed
// values, and the columns the second import must have changed.
struct ImporterCase {
  const char* name;
  std::function<void(CatalogueDatabase&, const RecordList&)> importData;
  const char* table;
  Record first;
  Record changed;
  const char* changedColumns;
};

// Prints just the case name in failure messages, since the function member has no readable form.
void PrintTo(const ImporterCase& c, std::ostream* os) { *os << c.name; }

class ImportThenUpdateTest : public StoreTest, public ::testing::WithParamInterface<ImporterCase> {};

TEST_P(ImportThenUpdateTest, SecondImportUpdatesRowAndKeepsCreateAt) {
  const ImporterCase& c = GetParam();
  c.importData(database(), {c.first});
  c.importData(database(), {c.changed});
  const std::string columns = std::string(c.changedColumns) + ", create_at";
  const auto rows = queryRows("SELECT " + columns + " FROM " + c.table);
  ASSERT_EQ(rows.size(), 1u);
  Row expected;
  std::string list = c.changedColumns;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(", ", start);
    if (end == std::string::npos) end = list.size();
    expected.push_back(c.changed.at(list.substr(start, end - start)));
    start = end + 2;
  }
  expected.push_back(c.first.at("create_at"));
  EXPECT_EQ(rows[0], expected);
}

INSTANTIATE_TEST_SUITE_P(
    Importers, ImportThenUpdateTest,
    ::testing::Values(
        ImporterCase{"KbnInfos",
                     [](CatalogueDatabase& database, const RecordList& r) { KbnInfos(database).importData(r); },
                     "kbn_infos",
                     {{"id", "1"},
                      {"kbn", "2"},
                      {"kbnId", "5"},
                      {"name", "a"},
                      {"create_at", "2020-01-01 00:00:00"},
                      {"update_at", "2020-01-01 00:00:00"}},
                     {{"id", "1"},
                      {"kbn", "3"},
                      {"kbnId", "6"},
                      {"name", "b"},
                      {"create_at", "2022-02-02 00:00:00"},
                      {"update_at", "2022-02-02 00:00:00"}},
                     "kbn, kbnId, name, update_at"},
        ImporterCase{"Categories",
                     [](CatalogueDatabase& database, const RecordList& r) { Categories(database).importData(r); },
                     "categories",
                     {{"id", "4"},
                      {"categoryId", "3"},
                      {"name", "Cards"},
                      {"thumbnail", "c.png"},
                      {"create_at", "2020-01-01 00:00:00"},
                      {"update_at", "2020-01-01 00:00:00"}},
                     {{"id", "4"},
                      {"categoryId", "7"},
                      {"name", "Card's"},
                      {"thumbnail", "d.png"},
                      {"create_at", "2023-01-01 00:00:00"},
                      {"update_at", "2023-01-01 00:00:00"}},
                     "categoryId, name, thumbnail, update_at"},
        ImporterCase{"PaperSizeInfos",
                     [](CatalogueDatabase& database, const RecordList& r) { PaperSizeInfos(database).importData(r); },
                     "paper_size_infos",
                     {{"id", "2"},
                      {"paperSizeId", "1"},
                      {"name", "A4"},
                      {"etcId", "0"},
                      {"sizeH", "297.5"},
                      {"sizeW", "210.5"},
                      {"create_at", "2020-01-01 00:00:00"},
                      {"update_at", "2020-01-01 00:00:00"}},
                     {{"id", "2"},
                      {"paperSizeId", "9"},
                      {"name", "B5"},
                      {"etcId", "4"},
                      {"sizeH", "257.5"},
                      {"sizeW", "182.5"},
                      {"create_at", "2023-01-01 00:00:00"},
                      {"update_at", "2023-01-01 00:00:00"}},
                     "paperSizeId, name, etcId, sizeH, sizeW, update_at"},
        ImporterCase{"PaperGroupInfos",
                     [](CatalogueDatabase& database, const RecordList& r) { PaperGroupInfos(database).importData(r); },
                     "paper_group_infos",
                     {{"id", "8"},
                      {"paperGroupId", "1"},
                      {"name", "g"},
                      {"create_at", "2020-01-01 00:00:00"},
                      {"update_at", "2020-01-01 00:00:00"}},
                     {{"id", "8"},
                      {"paperGroupId", "2"},
                      {"name", "h"},
                      {"create_at", "2023-01-01 00:00:00"},
                      {"update_at", "2023-01-01 00:00:00"}},
                     "paperGroupId, name, update_at"},
        ImporterCase{"PaperRelations",
                     [](CatalogueDatabase& database, const RecordList& r) { PaperRelations(database).importData(r); },
                     "paper_relation2s",
                     {{"id", "5"},
                      {"kbn", "3"},
                      {"goodsPartsNo", "P1"},
                      {"itemId", "10"},
                      {"create_at", "2020-01-01 00:00:00"},
                      {"update_at", "2020-01-01 00:00:00"}},
                     {{"id", "5"},
                      {"kbn", "3"},
                      {"goodsPartsNo", "P2"},
                      {"itemId", "11"},
                      {"create_at", "2023-01-01 00:00:00"},
                      {"update_at", "2023-01-01 00:00:00"}},
                     "kbn, goodsPartsNo, itemId, update_at"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReferenceTablesTest, ImportStopsAtFirstEmptyRecord) {
  Categories(database()).importData({{{"id", "1"}, {"name", "A"}}, {}, {{"id", "2"}, {"name", "B"}}});
  EXPECT_EQ(queryRows("SELECT id, name FROM categories"), (std::vector<Row>{{"1", "A"}}));
}

TEST_F(ReferenceTablesTest, PaperRelationKbnIsAlwaysThree) {
  PaperRelations(database()).importData({{{"id", "1"}, {"kbn", "5"}, {"goodsPartsNo", "P"}}});
  PaperRelations(database()).importData({{{"id", "1"}, {"kbn", "7"}, {"goodsPartsNo", "Q"}}});
  PaperRelations(database()).importData({{{"id", "2"}, {"goodsPartsNo", "R"}}});
  EXPECT_EQ(queryRows("SELECT id, kbn, typeof(kbn), goodsPartsNo FROM paper_relation2s"),
            (std::vector<Row>{{"1", "3", "integer", "Q"}, {"2", "3", "integer", "R"}}));
}

TEST_F(ReferenceTablesTest, MissingKeysAreStoredAsNullAndMissingIdGetsNextRowNumber) {
  Categories(database()).importData({{{"id", "7"}, {"name", "A"}}, {{"name", "B"}}});
  EXPECT_EQ(queryRows("SELECT id, name, categoryId, create_at FROM categories"),
            (std::vector<Row>{{"7", "A", std::nullopt, std::nullopt}, {"8", "B", std::nullopt, std::nullopt}}));
}

TEST_F(ReferenceTablesTest, RecordThatCanNeitherInsertNorUpdateIsSkipped) {
  // An id that is no integer fails the insert and matches no row for the update.
  KbnInfos(database()).importData({{{"id", "x"}, {"name", "bad"}}, {{"id", "2"}, {"name", "good"}}});
  EXPECT_EQ(queryRows("SELECT id, name FROM kbn_infos"), (std::vector<Row>{{"2", "good"}}));
}

TEST_F(ReferenceTablesTest, DatabaseFaultEndsTheImportAtOnceWithOneLogLine) {
  KbnInfos(database()).importData({{{"id", "1"}, {"name", "before"}}});
  database().setBusyWait(std::chrono::milliseconds(200));
  testing::LogCapture log;
  ImportReport report;
  {
    testing::ForeignLock lock(*database().databasePath());
    report = importRecords(database(), "kbn_infos", {{{"id", "1"}, {"name", "changed"}}, {{"id", "2"}}, {{"id", "3"}}});
  }
  EXPECT_EQ(report.stored, 0u);
  EXPECT_TRUE(isDatabaseFault(report.fault)) << report.fault.message();
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Import of kbn_infos stopped after 0 records stored: the database "
                                                  "could not take them (database is locked)"});
  EXPECT_EQ(queryRows("SELECT id, name FROM kbn_infos"), (std::vector<Row>{{"1", "before"}}));
  // Once the lock is gone the same list is stored whole.
  EXPECT_TRUE(KbnInfos(database()).importData({{{"id", "1"}, {"name", "changed"}}, {{"id", "2"}}, {{"id", "3"}}}).ok());
  EXPECT_EQ(queryRows("SELECT count(*) FROM kbn_infos WHERE name = 'changed' OR id > 1")[0][0], "3");
}

TEST_F(ReferenceTablesTest, LargeImportLeavesTheConnectionCheckpointingAsBefore) {
  // More commits than the everyday checkpoint interval, so that the import's WAL outgrows the kept size.
  RecordList records;
  for (int id = 1; id <= 2 * kCheckpointPages; ++id) {
    records.push_back({{"id", std::to_string(id)}, {"name", std::string(600, 'k')}});
  }
  ASSERT_TRUE(KbnInfos(database()).importData(records).ok());
  EXPECT_EQ(queryRows("PRAGMA wal_autocheckpoint")[0][0], std::to_string(kCheckpointPages));
  // The next write that is no import starts the checkpointed WAL over, in a file cut back to the kept size.
  {
    DatabaseBracket db(database());
    ASSERT_TRUE(db.insert("UPDATE kbn_infos SET name = 'again' WHERE id = 1"));
  }
  EXPECT_LE(std::filesystem::file_size(*database().databasePath() + "-wal"), static_cast<uintmax_t>(kWalKeptBytes));
  EXPECT_EQ(queryRows("SELECT count(*) FROM kbn_infos")[0][0], std::to_string(records.size()));
}

TEST_F(ReferenceTablesTest, EmptyTablesListOpeningAndClosingLinesOnly) {
  EXPECT_EQ(Categories(database()).list(), "<categoryList>\n</categoryList>\n");
  EXPECT_EQ(PaperSizeInfos(database()).list(), "<paperSize>\n</paperSize>\n");
}

TEST_F(ReferenceTablesTest, CategoryListBytesKeepQuotesAndMarkup) {
  Categories(database())
      .importData({{{"id", "2"}, {"categoryId", "3"}, {"name", "Kid's & <Cards>"}, {"thumbnail", "c.png"}},
                   {{"id", "1"}, {"categoryId", "13"}, {"name", "Labels"}}});
  EXPECT_EQ(Categories(database()).list(),
            "<categoryList>\n"
            "  <categoryInfo>\n  <pno>1</pno>\n  <category>13</category>\n  <label>Labels</label>\n"
            "  <thumbnail></thumbnail>\n  <image></image>\n</categoryInfo>\n"
            "  <categoryInfo>\n  <pno>2</pno>\n  <category>3</category>\n  <label>Kid's & <Cards></label>\n"
            "  <thumbnail>c.png</thumbnail>\n  <image>c.png</image>\n</categoryInfo>\n"
            "</categoryList>\n");
}

TEST_F(ReferenceTablesTest, PaperSizeListBytesLeaveOutSizeThirteen) {
  PaperSizeInfos(database())
      .importData({{{"id", "1"}, {"paperSizeId", "1"}, {"name", "A4"}, {"sizeH", "297"}, {"sizeW", "210"}},
                   {{"id", "2"}, {"paperSizeId", "13"}, {"name", "A4 wide"}, {"sizeH", "297"}},
                   {{"id", "3"}, {"paperSizeId", "5"}, {"name", "Card"}, {"sizeH", "91.5"}}});
  EXPECT_EQ(queryRows("SELECT count(*) FROM paper_size_infos")[0][0], "3");
  EXPECT_EQ(PaperSizeInfos(database()).list(),
            "<paperSize>\n"
            "  <sizeInfo>\n  <id>1</id>\n  <name>A4</name>\n  <sizeH>297.0</sizeH>\n  <sizeW>210.0</sizeW>\n"
            "</sizeInfo>\n"
            "  <sizeInfo>\n  <id>5</id>\n  <name>Card</name>\n  <sizeH>91.5</sizeH>\n  <sizeW></sizeW>\n"
            "</sizeInfo>\n"
            "</paperSize>\n");
}

TEST(ReferenceTablesWithoutFolderTest, ListsAreEmptyAndImportStoresNothing) {
  testing::CatalogueHome home;
  Categories(home.database()).importData({{{"id", "1"}, {"name", "A"}}});
  EXPECT_EQ(Categories(home.database()).list(), "<categoryList>\n</categoryList>\n");
  EXPECT_EQ(PaperSizeInfos(home.database()).list(), "<paperSize>\n</paperSize>\n");
  EXPECT_FALSE(std::filesystem::exists(home.root() + "/share"));
}

TEST_F(ReferenceTablesTest, ImportRuleWithUnsafeNameTouchesNothing) {
  const ImportRule rule{"categories", fromRecord({"id", "name) VALUES (1, 'x'); --"}), fromRecord({"name"})};
  EXPECT_EQ(importRecords(database(), rule, {{{"id", "1"}}}).stored, 0u);
  EXPECT_TRUE(queryRows("SELECT * FROM categories").empty());
}

TEST_F(ReferenceTablesTest, ImportRuleWithTextKeyUpdatesByThatColumn) {
  const ImportRule rule{"pict_generic_history_infos", fromRecord({"thumbUrl", "imageUrl"}), fromRecord({"imageUrl"}),
                        "thumbUrl"};
  EXPECT_EQ(importRecords(database(), rule,
                          {{{"thumbUrl", "t1"}, {"imageUrl", "a"}}, {{"thumbUrl", "t1"}, {"imageUrl", "b"}}})
                .stored,
            2u);
  EXPECT_EQ(queryRows("SELECT thumbUrl, imageUrl FROM pict_generic_history_infos"), (std::vector<Row>{{"t1", "b"}}));
}

}  // namespace
}  // namespace tessavo
