// The recently-used list, read product by product through the usage log's
// index: the same reply as the grouped query over every log row.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "store/catalogue_database.h"
#include "store/database_bracket.h"
#include "store/paper_infos.h"
#include "store/paper_query.h"
#include "store/paper_reply.h"
#include "store/this_computer.h"
#include "tests/store/catalogue_fixture.h"

namespace tessavo {
namespace {

using testing::part;

// The list as the grouped query over every log row gives it, narrowed by `where` (with its values).
std::string groupedRecentList(CatalogueDatabase& database, const std::string& where, const SqlValues& conditionValues) {
  const std::string sql = paperBaseSql() +
                          " INNER JOIN (SELECT l.event_contents3 AS event_contents3, min(p.paperInfoId) AS id,"
                          " max(l.create_at) AS createat FROM logs l"
                          " INNER JOIN paper_infos p ON l.event_contents3 = p.searchSelNo"
                          " WHERE l.event_type = 3 AND l.mac_address = ?"
                          " GROUP BY l.event_contents3 ORDER BY createat DESC LIMIT 5) ll ON mpi.paperInfoId = ll.id" +
                          where + " ORDER BY ll.createat DESC";
  SqlValues values{ThisComputer::machineAddress()};
  values.insert(values.end(), conditionValues.begin(), conditionValues.end());
  DatabaseBracket bracket(database);
  Statement query(bracket.connection(), sql);
  EXPECT_TRUE(query.ok());
  query.bindAll(values);
  return productListReply(query);
}

class RecentByProductTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    testing::importReferenceTables(database());
    RecordList parts;
    for (int i = 1; i <= 40; ++i) {
      // Two parts for most search part numbers, the second with the smaller product number.
      const std::string number = "R-" + std::to_string(i % 20);
      parts.push_back(part(std::to_string(i), i % 3 ? "3" : "5", "1", "Label " + std::to_string(i), number));
    }
    PaperInfos(database()).importData(parts);
    // Uses of this computer (some of unknown products, some without a time), of another one, of another kind.
    std::mt19937 random(5);
    const std::string machine = ThisComputer::machineAddress();
    for (int i = 0; i < 400; ++i) {
      const std::string product =
          i % 11 == 0 ? "UNKNOWN-" + std::to_string(i % 3) : "R-" + std::to_string(random() % 20);
      const std::optional<std::string> time =
          i % 37 == 0 ? std::nullopt : std::optional<std::string>("2024-05-01 10:" + std::to_string(1000 + i));
      const std::string who = i % 7 == 0 ? "someone else" : machine;
      const std::string kind = i % 13 == 0 ? "4" : "3";
      ASSERT_TRUE(execute("INSERT INTO logs (mac_address, event_type, event_contents3, create_at) VALUES (?, ?, ?, ?)",
                          {who, kind, product, time}));
    }
  }
};

TEST_F(RecentByProductTest, AnswersAsTheGroupedQueryOverEveryLogRow) {
  struct Case {
    const char* target;
    std::string where;
    SqlValues values;
  };
  const Case cases[] = {
      {"/dbAccess/RECENT@mac_address=x", "", {}},
      {"/dbAccess/RECENT@mac_address=x&category_id=3", " WHERE mpi.category_id = ?", {"3"}},
      {"/dbAccess/RECENT@usage=label 1&mac_address=x",
       " WHERE (mpi.goods LIKE ? OR mpi.searchSelNo LIKE ? OR mpi.searchNo LIKE ? OR mpi.goodsPartsNo LIKE ? OR "
       "mpi.goodsDisplayLabel LIKE ?)",
       {"%label 1%", "%label 1%", "%label 1%", "%label 1%", "%label 1%"}},
  };
  for (const Case& c : cases) {
    const std::string reply = PaperInfos(database()).getRecent(decodedItems(c.target));
    EXPECT_EQ(reply, groupedRecentList(database(), c.where, c.values)) << c.target;
  }
  EXPECT_EQ(testing::productNumbers(PaperInfos(database()).getRecent(decodedItems(cases[0].target))).size(), 5u);
}

TEST_F(RecentByProductTest, EmptyLogGivesTheEmptyList) {
  ASSERT_TRUE(execute("DELETE FROM logs"));
  EXPECT_EQ(PaperInfos(database()).getRecent(decodedItems("/dbAccess/RECENT@mac_address=x")), kEmptyProductList);
}

}  // namespace
}  // namespace tessavo
