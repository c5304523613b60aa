/*
 * Sends text requests through the dispatcher to the sync routes and checks the replies, with a
 * downloader and the fixture server behind them. A reply is read straight after its request, while
 * an update goes on in the background and advances as the test turns the main loop. Tests
 * therefore poll the status route until the update is over.
 */
#include "app/service_routes.h"

#include <gtest/gtest.h>

#include "http/dispatcher.h"
#include "platform/files.h"
#include "tests/sync/update_fixture.h"

namespace tessavo {
namespace {

using testing::runMainLoopUntil;

class SyncRoutesTest : public testing::UpdateFixture {
 protected:
  void SetUp() override {
    // The base set-up comes first, as it creates the data folder and the schema and starts the
    // server.
    UpdateFixture::SetUp();
    dispatcher_.setSyncRoutes(&routes_);
  }
  // "(absent)" keeps a missing response apart from an empty one, which is a valid answer of the
  // template routes.
  std::string reply(const std::string& path) {
    dispatcher_.recvUriData(path);
    return dispatcher_.getResponseString().value_or("(absent)");
  }
  // Declared before dispatcher_, which holds a pointer to it and so is destroyed first.
  ServiceRoutes routes_{downloader_};
  tsPrint dispatcher_{home_.mainLoop()};
};

TEST_F(SyncRoutesTest, UpdateOverTheDispatcherRunsBothPassesUntilTheStatusReadsZero) {
  testing::writeFile(dataFolder_, kLocalVersionFileName, "DB=3");
  EXPECT_EQ(reply("/dbAccess/UPDATE_STATUS_DB"), "V=10&M=100");
  EXPECT_EQ(reply("/dbAccess/CHK_DB"), "1");
  EXPECT_EQ(reply("/dbAccess/UPDATE_DB"), "0");
  std::vector<std::string> statuses;
  ASSERT_TRUE(runMainLoopUntil(home_.mainLoop(), [&] {
    std::string s = reply("/dbAccess/UPDATE_STATUS_DB");
    // Keeps changes only. The condition is evaluated before the first turn of the main loop, so
    // the first entry is the status right after UPDATE_DB.
    if (statuses.empty() || statuses.back() != s) statuses.push_back(s);
    return s == "V=0&M=100" && downloader_.runState() == RunState::kIdle;
  }));
  EXPECT_EQ(statuses.front(), "V=1&M=100");  // the check pass
  EXPECT_EQ(readWholeFile(dataFile(kLocalVersionFileName)), "DB=5\n");
  EXPECT_EQ(rowCount("template_infos"), 2);
  // The new version is in force: nothing newer on the server now.
  EXPECT_EQ(reply("/dbAccess/CHK_DB"), "0");
}

TEST_F(SyncRoutesTest, DownloadRequestsDuringAnUpdateLeaveItsListsAlone) {
  // Holds the check pass open, so that the download request below arrives while the update is
  // still running.
  server_->rule("/kbn_infos/chkUpdate", "slow", "0.3");
  reply("/dbAccess/UPDATE_DB");
  downloader_.update().lists()[FeedList::kKbn].push_back({{"id", "marker"}});
  reply("/dbAccess/SOZAI_DOWNLOAD@0=0&1=x&2=y");
  EXPECT_EQ(downloader_.update().lists()[FeedList::kKbn].size(), 1u);
  EXPECT_TRUE(logged("not emptied"));
  ASSERT_TRUE(runMainLoopUntil(home_.mainLoop(), [&] {
    return downloader_.runState() == RunState::kIdle && owner_.results().empty() &&
           reply("/dbAccess/UPDATE_STATUS_DB") == "V=0&M=100";
  }));
}

TEST_F(SyncRoutesTest, TemplateRoutesAnswerFromTheTemplateTable) {
  EXPECT_EQ(reply("/dbAccess/TEMPLATE_LIST@partsNo=NONE"), "<templateList>\n  </templateList>\n");
  testing::writeFile(dataFolder_, "template/t.bin", "abc");
  EXPECT_EQ(reply("/dbAccess/TEMPLATE_DATA@" + dataFolder_ + "/template/t.bin"), "616263");
  // "ZZ" is not a pair of hex digits.
  EXPECT_EQ(reply("/dbAccess/TEMPLATE_DATA@%ZZ"), "");  // decoding failed
}

}  // namespace
}  // namespace tessavo
