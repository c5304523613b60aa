#include "app/service_routes.h"

#include <gtest/gtest.h>

#include "http/dispatcher.h"
#include "platform/files.h"
#include "store/paper_infos.h"
#include "tests/sync/update_fixture.h"

namespace tessavo {
namespace {

using testing::runMainLoopUntil;

class SyncRoutesTest : public testing::UpdateFixture {
 protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    dispatcher_.setSyncRoutes(&routes_);
  }
  std::string reply(const std::string& path) {
    dispatcher_.recvUriData(path);
    return dispatcher_.getResponseString().value_or("(absent)");
  }
  ServiceRoutes routes_{home_.catalogue(), downloader_};
  Dispatcher dispatcher_{home_.mainLoop()};
};

TEST_F(SyncRoutesTest, UpdateOverTheDispatcherRunsBothPassesUntilTheStatusReadsZero) {
  testing::writeFile(dataFolder_, kLocalVersionFileName, "DB=3");
  EXPECT_EQ(reply("/dbAccess/UPDATE_STATUS_DB"), "V=10&M=100");
  EXPECT_EQ(reply("/dbAccess/CHK_DB"), "1");
  EXPECT_EQ(reply("/dbAccess/UPDATE_DB"), "0");
  std::vector<std::string> statuses;
  ASSERT_TRUE(runMainLoopUntil(home_.mainLoop(), [&] {
    std::string s = reply("/dbAccess/UPDATE_STATUS_DB");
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

// Texts of the catalogue as the server writes them into its feeds (XML
// escaped, a line break around the value), through an update to the table
// and the replies.
TEST_F(SyncRoutesTest, FeedTextsArriveWholeInTheTableAndTheReplies) {
  struct Text {
    const char* inFeed;
    const char* stored;
  };
  const std::vector<Text> texts = {
      {"シンプル &amp; 白", "シンプル & 白"},
      {"\n      年賀状 2027\n    ", "年賀状 2027"},
      {"icon@2x &amp; R&amp;B = #1 100% a+b?", "icon@2x & R&B = #1 100% a+b?"},
      {"&lt;b&gt; 太字 &lt;/b&gt; <![CDATA[ & ]]>", "<b> 太字 </b>  &"},
      {"&#x3000;全角&#x3000;空白&#x3000;", "全角\u3000空白"},
      {"line one\nline two", "line one\nline two"},
  };
  std::string feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<template_infos>\n";
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string id = std::to_string(i + 1);
    feed += "  <templateInfo>\n    <id>" + id + "</id>\n    <templateInfoId>" + id + "</templateInfoId>\n" +
            "    <templateName>" + texts[i].inFeed + "</templateName>\n" +
            "    <goodsThumbName>/paper/LB-A012/thumb.png</goodsThumbName>\n  </templateInfo>\n";
  }
  testing::writeFile(overlay_, "template_infos/getUpdate", feed + "</template_infos>\n");
  testing::writeFile(dataFolder_, kLocalVersionFileName, "DB=3");
  EXPECT_EQ(reply("/dbAccess/UPDATE_DB"), "0");
  ASSERT_TRUE(runMainLoopUntil(home_.mainLoop(), [&] {
    return reply("/dbAccess/UPDATE_STATUS_DB") == "V=0&M=100" && downloader_.runState() == RunState::kIdle;
  }));
  const std::string list = reply("/dbAccess/TEMPLATE_LIST@partsNo=LB-A012");
  for (size_t i = 0; i < texts.size(); ++i) {
    DatabaseBracket db(database());
    EXPECT_EQ(db.select("SELECT templateName FROM template_infos WHERE id = " + std::to_string(i + 1)),
              texts[i].stored);
    EXPECT_NE(list.find(std::string("<templateName>") + texts[i].stored + "</templateName>"), std::string::npos)
        << texts[i].stored;
  }
  // The catalogue's Japanese names are found by a keyword as a browser sends it.
  EXPECT_NE(PaperInfos(database())
                .srch(searchItems("/dbAccess/SEARCH@usage=%E5%AE%9B%E5%90%8D%E3%83%A9%E3%83%99%E3%83%AB"))
                .find("<PAPER_GOODS_NAME>宛名ラベル 12面</PAPER_GOODS_NAME>"),
            std::string::npos);
}

TEST_F(SyncRoutesTest, TemplateRoutesAnswerFromTheTemplateTable) {
  EXPECT_EQ(reply("/dbAccess/TEMPLATE_LIST@partsNo=NONE"), "<templateList>\n  </templateList>\n");
  testing::writeFile(dataFolder_, "template/t.bin", "abc");
  EXPECT_EQ(reply("/dbAccess/TEMPLATE_DATA@" + dataFolder_ + "/template/t.bin"), "616263");
  EXPECT_EQ(reply("/dbAccess/TEMPLATE_DATA@%ZZ"), "");  // decoding failed
}

}  // namespace
}  // namespace tessavo
