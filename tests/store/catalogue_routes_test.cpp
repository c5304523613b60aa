#include "app/service_routes.h"

#include <gtest/gtest.h>

#include <fstream>

#include "http/dispatcher.h"
#include "tests/store/catalogue_fixture.h"

namespace tessavo {
namespace {

using testing::part;
using testing::queryRows;

// The dispatcher with the store's routes on a fresh data folder.
class CatalogueRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home_.dataFolder());
    dispatcher_.setCatalogueRoutes(&routes_);
  }
  std::string reply(const std::string& path, int64_t expectedCode) {
    EXPECT_EQ(dispatcher_.recvUriData(path), expectedCode) << path;
    return dispatcher_.getResponseString().value_or("(absent)");
  }

  CatalogueDatabase& database() { return home_.database(); }

  testing::CatalogueHome home_;
  ServiceRoutes routes_{home_.catalogue()};
  Dispatcher dispatcher_{home_.mainLoop()};
};

TEST_F(CatalogueRoutesTest, SetupRequestAnswersFolderAndCreatesSchema) {
  EXPECT_EQ(reply("/dbAccess/DB_URL", 10), home_.root() + "/share");
  EXPECT_EQ(queryRows(database(), "SELECT count(*) FROM sqlite_master WHERE type = 'table'")[0][0], "14");
}

TEST_F(CatalogueRoutesTest, CatalogueRoutesAnswerThroughTheDispatcher) {
  reply("/dbAccess/DB_URL", 10);
  testing::importReferenceTables(database());
  EXPECT_EQ(reply("/dbAccess/CHK_DB", 12), "1");
  PaperInfos(database())
      .importData({part("1", "3", "1", "Card", "ZQ-HVN2RA", "なし", {{"jan_code", "4901234567894"}})});
  EXPECT_EQ(reply("/dbAccess/CHK_DB", 12), "0");

  EXPECT_EQ(reply("/dbAccess/LIST_P@x", 14).substr(0, 15), "<categoryList>\n");
  EXPECT_EQ(reply("/dbAccess/LIST@x&P", 14).substr(0, 12), "<paperSize>\n");
  EXPECT_EQ(testing::productNumbers(reply("/dbAccess/SEARCH@usage=card", 16)), std::vector<std::string>{"1"});
  EXPECT_NE(reply("/dbAccess/DETAIL@goodsPartsNo=PN-1", 17).find("<PAPER_GOODS_NAME>Card</PAPER_GOODS_NAME>"),
            std::string::npos);

  EXPECT_EQ(dispatcher_.recvUriData("/dbAccess/LOG@p=ZQ-HVN2RA&t=2024-05-01%2010:00:00"), 40);
  EXPECT_EQ(testing::productNumbers(reply("/dbAccess/RECENT@mac_address=x", 18)), std::vector<std::string>{"1"});

  std::ofstream(home_.dataFolder() + "/p.svg") << "<svg/>";
  EXPECT_EQ(reply("/dbAccess/SVG_DATA@p.svg", 11), "<svg/>");
  EXPECT_EQ(reply("/dbAccess/SVG_DATA@../p.svg", 11), "(absent)");
}

}  // namespace
}  // namespace tessavo
