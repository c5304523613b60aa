// The importers of the four catalogue-fed picture tables.
#include <gtest/gtest.h>

#include <functional>

#include "pictures/generic_group_infos.h"
#include "pictures/pict_group_sub_level_infos.h"
#include "pictures/pict_group_top_level_infos.h"
#include "store/schema.h"
#include "tests/pictures/picture_fixture.h"

namespace tessavo {
namespace {
using namespace tessavo::testing;

struct ImportCase {
  const char* name;
  std::function<void(Catalogue&, const RecordList&)> importData;
  const char* table;
  bool updatesCreateAt;
};

// GoogleTest finds this overload through the argument's namespace and prints the case by name
// instead of dumping the bytes of the struct.
void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.name; }

class PictureImportTest : public PictureTest, public ::testing::WithParamInterface<ImportCase> {
 protected:
  // Both time columns get the same value, so after a second import a difference between them shows
  // that create_at was kept. The key unknown_key must be passed over without failing the import.
  Record record(const std::string& id, const std::string& folder, const std::string& createAt) {
    return {{"id", id},   {"folder", folder},        {"create_at", createAt}, {"update_at", createAt},
            {"kbn", "4"}, {"unknown_key", "ignored"}};
  }
  std::vector<Row> rows() {
    return queryRows(std::string("SELECT id, folder, create_at, update_at FROM ") + GetParam().table + " ORDER BY id");
  }
};

TEST_P(PictureImportTest, ExistingIdIsUpdatedInPlace) {
  GetParam().importData(catalogue(), {record("1", "old'folder", "2020-01-01 00:00:00")});
  GetParam().importData(
      catalogue(), {record("1", "new'folder", "2021-02-02 00:00:00"), record("2", "second", "2021-02-02 00:00:00")});
  const std::string createAt = GetParam().updatesCreateAt ? "2021-02-02 00:00:00" : "2020-01-01 00:00:00";
  EXPECT_EQ(rows(), (std::vector<Row>{{"1", "new'folder", createAt, "2021-02-02 00:00:00"},
                                      {"2", "second", "2021-02-02 00:00:00", "2021-02-02 00:00:00"}}));
}

TEST_P(PictureImportTest, UpdateSetsEveryColumnButIdFromTheSameRecord) {
  // Every column of the table carries its own value, so a column the insert
  // or the update leaves out, or fills from another key, shows.
  const schema::Table* table = schema::findTable(GetParam().table);
  ASSERT_NE(table, nullptr);
  auto recordOf = [&](const std::string& round) {
    Record r;
    for (const auto& column : table->columns) r[std::string(column.name)] = std::string(column.name) + "-" + round;
    r["id"] = "7";
    return r;
  };
  GetParam().importData(catalogue(), {recordOf("1")});
  GetParam().importData(catalogue(), {recordOf("2")});
  Row expected;
  std::string columns;
  for (const auto& column : table->columns) {
    const std::string name(column.name);
    columns += (columns.empty() ? "" : ", ") + name;
    const bool keepsFirst = name == "create_at" && !GetParam().updatesCreateAt;
    expected.push_back(name == "id" ? "7" : name + (keepsFirst ? "-1" : "-2"));
  }
  EXPECT_EQ(queryRows("SELECT " + columns + " FROM " + GetParam().table), std::vector<Row>{expected});
}

TEST_P(PictureImportTest, ImportStopsAtTheFirstEmptyRecord) {
  GetParam().importData(catalogue(), {record("1", "a", "x"), Record{}, record("2", "b", "x")});
  EXPECT_EQ(rows().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, PictureImportTest,
    ::testing::Values(
        ImportCase{"TopLevel",
                   [](Catalogue& catalogue, const RecordList& r) { PictGroupTopLevelInfos(catalogue).importData(r); },
                   "pict_group_top_level_infos", false},
        ImportCase{"PictGroup",
                   [](Catalogue& catalogue, const RecordList& r) { PictGroupInfos(catalogue).importData(r); },
                   "pict_group_infos", false},
        ImportCase{"SubLevel",
                   [](Catalogue& catalogue, const RecordList& r) { PictGroupSubLevelInfos(catalogue).importData(r); },
                   "pict_group_sub_level_infos", false},
        ImportCase{"Generic",
                   [](Catalogue& catalogue, const RecordList& r) { GenericGroupInfos(catalogue).importData(r); },
                   "generic_group_infos", true}),
    [](const ::testing::TestParamInfo<ImportCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessavo
