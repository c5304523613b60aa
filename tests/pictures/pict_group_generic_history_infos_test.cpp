#include "pictures/pict_group_generic_history_infos.h"

#include <gtest/gtest.h>

#include "tests/pictures/picture_fixture.h"
#include "tests/store/foreign_lock.h"
#include "tests/support/log_capture.h"

namespace tessavo {
namespace {
using namespace tessavo::testing;

// Every history entry carries the fixed pno 99 instead of a running number.
std::string historyLines(const std::string& thumb, const std::string& image) {
  return "  <pictInfo>\n    <pno>99</pno>\n    <thumbUrl>" + thumb + "</thumbUrl>\n    <imageUrl>" + image +
         "</imageUrl>\n  </pictInfo>\n";
}

class HistoryTest : public PictureTest {
 protected:
  void record(const std::string& at) {
    if (auto use = pictureUse("/dbAccess/PICT_HISTORY" + at))
      PictGroupGenericHistoryInfos(catalogue()).importData(*use);
  }
  std::string listAll() {
    return PictGroupGenericHistoryInfos(catalogue()).images(historyCondition("/dbAccess/PICT_RECENT@topLevelId=0"));
  }
};

TEST_F(HistoryTest, FirstRecordingWinsAndOrderIsOldestFirst) {
  record("@thumb=T1&image=I1");
  record("@thumb=T2&image=I2");
  record("@thumb=T1&image=I3");
  EXPECT_EQ(listAll(),
            "<pictInfoList>\n" + historyLines("T1", "I1") + historyLines("T2", "I2") + "  </pictInfoList>\n");
}

TEST_F(HistoryTest, PositionNotNameDecidesAndValuesAreStoredDecoded) {
  record("@image=I9&thumb=T9");
  record("@a=file:///x/%E7%94%BB%20it's.png&b=file:///y/big.png&c=ignored");
  EXPECT_EQ(queryRows("SELECT thumbUrl, imageUrl FROM pict_generic_history_infos ORDER BY rowid"),
            (std::vector<Row>{{"I9", "T9"}, {"file:///x/\xE7\x94\xBB it's.png", "file:///y/big.png"}}));
  // Listed in the listings' form again.
  EXPECT_EQ(listAll(), "<pictInfoList>\n" + historyLines("I9", "T9") +
                           historyLines("file:///x/%E7%94%BB%20it's.png", "file:///y/big.png") + "  </pictInfoList>\n");
  EXPECT_EQ(PictGroupGenericHistoryInfos(catalogue()).images(historyCondition("/dbAccess/PICT_RECENT@thumbUrl=I9")),
            "<pictInfoList>\n" + historyLines("I9", "T9") + "  </pictInfoList>\n");
}

TEST_F(HistoryTest, RecordingTheDatabaseCouldNotStoreIsLoggedAndADuplicateIsNot) {
  record("@thumb=T1&image=I1");
  database().setBusyWait(std::chrono::milliseconds(100));
  LogCapture log;
  record("@thumb=T1&image=I2");  // already recorded: skipped without a line
  {
    ForeignLock lock(*database().databasePath());
    record("@thumb=T2&image=I2");
  }
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"Picture use not recorded: the database could not store it (database is locked)"});
  EXPECT_EQ(listAll(), "<pictInfoList>\n" + historyLines("T1", "I1") + "  </pictInfoList>\n");
}

TEST_F(HistoryTest, MalformedRecordingStoresNothingAndSaysWhy) {
  LogCapture log;
  for (const char* at : {"", "@thumb=T1", "@thumb=T1&image", "@thumb=\xFF&image=I"}) record(at);
  const std::string missing = "PICT_HISTORY request without a thumbnail and an image address; nothing recorded";
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{missing, missing, missing,
                                      "PICT_HISTORY request whose addresses are no UTF-8 text; nothing recorded"}));
  EXPECT_EQ(listAll(), kEmptyPictList);
}

TEST_F(HistoryTest, BadListingConditionGivesTheEmptyList) {
  record("@thumb=T1&image=I1");
  for (const char* path : {"/dbAccess/PICT_RECENT", "/dbAccess/PICT_RECENT@bogus=0", "/dbAccess/PICT_RECENT@topLevelId",
                           "/dbAccess/PICT_RECENT@topLevelId=0&id=0", "/dbAccess/PICT_RECENT@=0"}) {
    EXPECT_EQ(PictGroupGenericHistoryInfos(catalogue()).images(historyCondition(path)), kEmptyPictList) << path;
  }
}

TEST_F(HistoryTest, EscapesOfNoCharacterAreStoredAsSent) {
  record("@thumb=file:///x/100%.png&image=%ZZ%FF");
  EXPECT_EQ(queryRows("SELECT thumbUrl, imageUrl FROM pict_generic_history_infos"),
            (std::vector<Row>{{"file:///x/100%.png", "%ZZ%FF"}}));
  EXPECT_EQ(listAll(), "<pictInfoList>\n" + historyLines("file:///x/100%25.png", "%ZZ%FF") + "  </pictInfoList>\n");
}

TEST_F(HistoryTest, EmptyHistoryListsTheTwoLines) { EXPECT_EQ(listAll(), kEmptyPictList); }

}  // namespace
}  // namespace tessavo
