#include "download/downloader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/settings.h"
#include "sync/table_importers.h"
#include "sync/update_resume.h"
#include "tests/sync/update_fixture.h"

namespace tessavo {
namespace {

using testing::runMainLoopTaskByTaskUntil;
using testing::runMainLoopUntil;
using testing::writeFile;

TEST(VersionNumberTest, ReadsTheNumberAfterTheFirstEquals) {
  struct Case {
    const char* text;
    int64_t number;
  };
  const Case cases[] = {{"DB=5", 5},   {"DB= 12\n", 12}, {"DB=-3", -3}, {"DB=+7x", 7}, {"DB=abc", 0},
                        {"DB=4=9", 4}, {"DB5", 0},       {"", 0},       {"a=b=3", 0}};
  for (const auto& c : cases) EXPECT_EQ(versionNumber(c.text), c.number) << c.text;
}

class VersionCheckTest : public testing::UpdateFixture {};

TEST_F(VersionCheckTest, NewerServerVersionIsStoredAsTheNewVersionFile) {
  struct Case {
    std::optional<std::string> local;
    std::string server;
    int result;
  };
  const Case cases[] = {
      {std::string("DB=3"), "DB=5", 1},
      {std::string("DB=3"), "DB=3", 0},
      {std::string("DB=12"), "DB=9", 0},
      {std::nullopt, "DB=1", 1},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dataFile(kNewVersionFileName));
    std::filesystem::remove(dataFile(kLocalVersionFileName));
    if (c.local) writeFile(dataFolder_, kLocalVersionFileName, *c.local);
    writeFile(overlay_, "Ver3/DeskTop/verFile_DB.txt", c.server);
    EXPECT_EQ(downloader_.checkServerVersion(), c.result) << c.server;
    EXPECT_EQ(readWholeFile(dataFile(kNewVersionFileName)),
              c.result ? std::optional<std::string>(c.server) : std::nullopt);
    EXPECT_EQ(readWholeFile(dataFile(kLocalVersionFileName)), c.local);  // never written here
  }
}

TEST_F(VersionCheckTest, UnreachableServerCountsAsVersionZero) {
  writeFile(dataFolder_, kLocalVersionFileName, "DB=3");
  testing::CatalogueUrl dead(home_.settings(), "http://127.0.0.1:1");
  EXPECT_EQ(downloader_.checkServerVersion(), 0);
  EXPECT_FALSE(std::filesystem::exists(dataFile(kNewVersionFileName)));
}

class UpdatePassTest : public testing::UpdateFixture {};

TEST_F(UpdatePassTest, DatesAskedPerTableFollowTheNewestUpdateAtAndTheJanCodeRule) {
  {
    DatabaseBracket db(database());
    db.insert("INSERT INTO categories (id, update_at) VALUES (1, '2024-01-02 03:04:05'), (2, '2023-01-01 00:00:00')");
    db.insert("INSERT INTO paper_infos (id, update_at) VALUES (1, '2024-05-06 07:08:09')");
    // The probe product with its code: isColumnTable answers false.
    db.insert(
        "INSERT INTO paper_infos (id, searchSelNo, goodsBackFront, jan_code) VALUES (99, 'ZQ-HVN2RA', 'なし', '490')");
  }
  struct Case {
    const char* change;  // statement run before the pass
    bool janCodeFlag;
    std::string paperDate;
  };
  const Case cases[] = {
      {"SELECT 1", false, "2024-05-06%2007:08:09"},
      {"DELETE FROM paper_infos WHERE id = 99", true, "2021-06-01%2000:00:00"},  // product codes missing
      {"DELETE FROM paper_infos", true, "2013-01-01%2000:00:00"},                // empty table: 2013 wins
  };
  for (const auto& c : cases) {
    {
      DatabaseBracket db(database());
      db.insert(c.change);
    }
    EXPECT_EQ(database().isColumnTable("paper_infos", "jan_code"), c.janCodeFlag);
    server_->clear();
    downloader_.update().setUpdateAfterCheck(false);  // no update pass after the check pass
    downloader_.startCheckAndUpdate();
    ASSERT_TRUE(runMainLoopUntil(home_.mainLoop(), [&] { return downloader_.runState() == RunState::kIdle; }));
    auto asked = requestsContaining("/chkUpdate?date=");
    ASSERT_EQ(asked.size(), 11u);
    EXPECT_EQ(asked[0], "/kbn_infos/chkUpdate?date=2013-01-01%2000:00:00");
    EXPECT_EQ(asked[1], "/categories/chkUpdate?date=2024-01-02%2003:04:05");
    EXPECT_EQ(asked[3], "/paper_infos/chkUpdate?date=" + c.paperDate) << c.change;
    EXPECT_EQ(asked[10], "/pict_group_sub_level_infos/chkUpdate?date=2013-01-01%2000:00:00");
  }
  // Leave the shared flag as a fresh process has it.
  {
    DatabaseBracket db(database());
    db.insert(
        "INSERT INTO paper_infos (id, searchSelNo, goodsBackFront, jan_code) VALUES (99, 'ZQ-HVN2RA', 'なし', '490')");
  }
  database().isColumnTable("paper_infos", "jan_code");
}

// Records what the importers were given, by table position.
struct ImportLog {
  std::vector<std::pair<size_t, RecordList>> calls;
  CatalogueUpdate::TableImporter importer() {
    return [this](size_t position, const RecordList& records) {
      calls.emplace_back(position, records);
      return Status();
    };
  }
  std::optional<RecordList> of(size_t position) const {
    for (const auto& [p, r] : calls) {
      if (p == position) return r;
    }
    return std::nullopt;
  }
};

std::vector<std::string> idsOf(const RecordList& records) {
  std::vector<std::string> ids;
  for (const auto& r : records) ids.push_back(r.count("id") ? r.at("id") : "-");
  return ids;
}

// The editor polls the progress, and any page may send the query at will.
TEST_F(UpdatePassTest, ProgressQueriesLogTheirPositionsAtMostOnceASecond) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 200; ++i) EXPECT_EQ(downloader_.updateProgress(), 10);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  const std::vector<std::string> lines = log_->linesWith("checkIndex=");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "checkIndex=0 indexPaperPict=0");
  EXPECT_LE(lines.size(), static_cast<size_t>(seconds.count()) + 1);
}

TEST_F(UpdatePassTest, OneUpdateImportsEveryTableStoresThePicturesAndPromotesTheVersion) {
  writeFile(dataFolder_, kLocalVersionFileName, "DB=3");
  EXPECT_EQ(downloader_.checkServerVersion(), 1);
  EXPECT_EQ(downloader_.updateProgress(), 10);  // before any pass
  runUpdate();
  EXPECT_EQ(owner_.results(), (std::vector<int>{1, 0}));
  for (const auto& table : kUpdateTables) {
    // The sample has two rows per table, and a third paper product: the one whose code tells that
    // the catalogue carries product codes.
    EXPECT_EQ(rowCount(std::string(table)), table == kPaperTable ? 3 : 2) << table;
  }

  // Optional fields that do not begin with "/" are skipped; the rest in field order.
  const std::vector<std::string> pictures = {
      "/paper/LB-A012/cut.png",     "/paper/LB-A012/thumb.png", "/paper/LB-A012/thumb2.png",
      "/paper/LB-A012/pict.png",    "/paper/LB-A012/label.png", "/paper/LB-A012/design1.png",
      "/paper/LB-A012/design2.png", "/paper/MC-B010/mask.png",  "/paper/MC-B010/cut.png",
      "/paper/MC-B010/bend.png",    "/paper/MC-B010/thumb.png", "/paper/MC-B010/thumb2.png",
      "/paper/MC-B010/pict.png",    "/paper/MC-B010/label.png", "/paper/MC-B010/design1.png",
      "/paper/MC-B010/design2.png"};
  EXPECT_EQ(requestsContaining("/paper/"), pictures);
  for (const auto& p : pictures) {
    EXPECT_EQ(readWholeFile(dataFile(p)), readWholeFile(testing::sampleCatalogue() + p)) << p;
  }
  EXPECT_EQ(downloader_.updateProgress(), 0);
  EXPECT_EQ(readWholeFile(dataFile(kLocalVersionFileName)), "DB=5\n");
  EXPECT_FALSE(std::filesystem::exists(dataFile(kNewVersionFileName)));
  EXPECT_TRUE(home_.settings().get(kSettingChangeDbDate).has_value());
  EXPECT_EQ(downloader_.checkServerVersion(), 0);
}

// The new version is put in force at the end of the pass: each table before
// the last is imported while the old one is still in force.
TEST_F(UpdatePassTest, OldVersionStaysInForceWhileTheTablesBeforeTheLastAreImported) {
  writeFile(dataFolder_, kLocalVersionFileName, "DB=3");
  ASSERT_EQ(downloader_.checkServerVersion(), 1);  // the server's DB=5 waits in the new version file
  std::mutex mutex;
  std::vector<std::optional<std::string>> seen;  // the version in force as each table is imported
  downloader_.update().setTableImporter([&](size_t, const RecordList&) {
    auto version = readWholeFile(dataFile(kLocalVersionFileName));
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(std::move(version));
    return Status();
  });
  runUpdate();
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(seen.size(), static_cast<size_t>(kUpdateTableCount));
  for (size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i], "DB=3") << kUpdateTables[i];
  EXPECT_EQ(readWholeFile(dataFile(kLocalVersionFileName)), "DB=5\n");
}

TEST_F(UpdatePassTest, ProgressReadsOneDuringTheCheckPassThenFallsWithPicturesToZero) {
  ImportLog imports;
  downloader_.update().setTableImporter(imports.importer());
  startUpdate();
  // Every step of a pass (a table reply, a picture, the start of the update pass) is one main-loop
  // task and the worker only asks for the next table, so the count read between tasks is each value
  // the pass goes through, however slow the machine.
  std::vector<int64_t> seen;
  ASSERT_TRUE(runMainLoopTaskByTaskUntil(home_.mainLoop(), [&] {
    const int64_t v = downloader_.updateProgress();
    if (seen.empty() || seen.back() != v) seen.push_back(v);
    return owner_.results().size() >= 2;
  }));
  // 1 during the check pass; then 10 - table position + paper records - paper record position: it rises
  // when the paper list (3 records) arrives at position 4, reads 9 and 8 while the pictures of the first
  // and second record come, passes the third record (no pictures) at once and falls by one per table.
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 10, 9, 8, 7, 9, 8, 6, 5, 4, 3, 2, 1, 0}));
}

TEST_F(UpdatePassTest, BrokenFeedImportsItsCompleteRecordsAndAnErrorPageImportsNothing) {
  ImportLog imports;
  downloader_.update().setTableImporter(imports.importer());
  writeFile(overlay_, "kbn_infos/getUpdate",
            "<kbn_infos><kbn_info><id>1</id></kbn_info><kbn_info><id>2</id></kbn_info><kbn_info><id>3</i");
  server_->rule("/categories/getUpdate", "status", "500");
  runUpdate();
  ASSERT_TRUE(imports.of(0));
  EXPECT_EQ(idsOf(*imports.of(0)), (std::vector<std::string>{"1", "2"}));
  ASSERT_TRUE(imports.of(1));
  EXPECT_TRUE(imports.of(1)->empty());
  EXPECT_EQ(imports.calls.size(), 11u);  // the pass went on
}

TEST_F(UpdatePassTest, TransportFailureSkipsTheTableEndsThePassAndKeepsTheOldVersion) {
  ImportLog imports;
  downloader_.update().setTableImporter(imports.importer());
  writeFile(dataFolder_, kLocalVersionFileName, "DB=3");
  ASSERT_EQ(downloader_.checkServerVersion(), 1);
  server_->rule("/paper_size_infos/getUpdate", "drop");
  server_->rule("/paper/LB-A012/pict.png", "drop");
  runUpdate();
  EXPECT_EQ(owner_.results(), (std::vector<int>{1, 0}));
  EXPECT_FALSE(imports.of(2).has_value());  // skipped
  EXPECT_EQ(imports.calls.size(), 10u);
  EXPECT_TRUE(logged("paper_size_infos could not be fetched"));
  // The failed picture is skipped, the others are stored.
  EXPECT_FALSE(std::filesystem::exists(dataFile("/paper/LB-A012/pict.png")));
  EXPECT_TRUE(std::filesystem::exists(dataFile("/paper/LB-A012/label.png")));
  EXPECT_EQ(downloader_.updateProgress(), 0);
  EXPECT_EQ(readWholeFile(dataFile(kLocalVersionFileName)), "DB=3");
  EXPECT_EQ(downloader_.checkServerVersion(), 1);  // the next CHK_DB still says "1"
}

TEST_F(UpdatePassTest, TableTheDatabaseCouldNotStoreKeepsTheOldVersionAndThePassGoesOn) {
  ImportLog imports;
  auto record = imports.importer();
  downloader_.update().setTableImporter([&](size_t position, const RecordList& records) {
    record(position, records);
    return position == 2 ? Status::ioError("database or disk is full") : Status();
  });
  writeFile(dataFolder_, kLocalVersionFileName, "DB=3");
  ASSERT_EQ(downloader_.checkServerVersion(), 1);
  runUpdate();
  EXPECT_EQ(owner_.results(), (std::vector<int>{1, 0}));
  EXPECT_EQ(imports.calls.size(), 11u);  // the later tables are still imported
  EXPECT_EQ(downloader_.updateProgress(), 0);
  EXPECT_TRUE(logged("Catalogue version kept: a table of the update could not be stored"));
  EXPECT_EQ(readWholeFile(dataFile(kLocalVersionFileName)), "DB=3");
  EXPECT_EQ(downloader_.checkServerVersion(), 1);
}

TEST_F(UpdatePassTest, RepliesOverTheCapFailLikeALostConnectionAndOneAtTheCapIsKept) {
  ImportLog imports;
  downloader_.update().setTableImporter(imports.importer());
  writeFile(dataFolder_, kLocalVersionFileName, "DB=3");
  ASSERT_EQ(downloader_.checkServerVersion(), 1);
  ASSERT_TRUE(home_.settings().set(kSettingReplyMaxBytes, "100000").ok());
  // A well-formed feed, one byte over the cap with the spaces after it.
  std::string feed = *readWholeFile(testing::sampleCatalogue() + "/paper_size_infos/getUpdate");
  feed.resize(100001, ' ');
  writeFile(overlay_, "paper_size_infos/getUpdate", feed);
  writeFile(overlay_, "paper/LB-A012/pict.png", std::string(100001, 'p'));
  writeFile(overlay_, "paper/LB-A012/label.png", std::string(100000, 'l'));
  runUpdate();
  EXPECT_EQ(owner_.results(), (std::vector<int>{1, 0}));
  EXPECT_FALSE(imports.of(2).has_value());  // skipped
  EXPECT_EQ(imports.calls.size(), 10u);
  EXPECT_TRUE(logged("the reply is longer than 100000 bytes (reply_max_bytes); it is dropped"));
  EXPECT_TRUE(logged("paper_size_infos could not be fetched"));
  EXPECT_FALSE(std::filesystem::exists(dataFile("/paper/LB-A012/pict.png")));
  EXPECT_TRUE(readWholeFile(dataFile("/paper/LB-A012/label.png")) == std::string(100000, 'l'));
  EXPECT_EQ(readWholeFile(dataFile(kLocalVersionFileName)), "DB=3");
  EXPECT_EQ(downloader_.checkServerVersion(), 1);
}

TEST_F(UpdatePassTest, CountReachesZeroAtTheLastTableAndItsFailurePutsTheOldVersionBack) {
  ImportLog imports;
  downloader_.update().setTableImporter(imports.importer());
  writeFile(dataFolder_, kLocalVersionFileName, "DB=3");
  ASSERT_EQ(downloader_.checkServerVersion(), 1);
  server_->rule("/pict_group_sub_level_infos/getUpdate", "slow", "0.5");
  server_->rule("/pict_group_sub_level_infos/getUpdate", "drop");
  startUpdate();
  // While the last table is on its way the count reads 0 and the new version is in force ...
  ASSERT_TRUE(runMainLoopUntil(home_.mainLoop(),
                               [&] { return downloader_.updateProgress() == 0 && !owner_.results().empty(); }));
  EXPECT_EQ(readWholeFile(dataFile(kLocalVersionFileName)), "DB=5\n");
  // ... until that table fails: the earlier version is put back and waits again.
  ASSERT_TRUE(runMainLoopUntil(home_.mainLoop(), [&] { return owner_.results().size() >= 2; }));
  EXPECT_EQ(downloader_.updateProgress(), 0);
  EXPECT_EQ(readWholeFile(dataFile(kLocalVersionFileName)), "DB=3");
  EXPECT_EQ(readWholeFile(dataFile(kNewVersionFileName)), "DB=5\n");
  EXPECT_EQ(downloader_.checkServerVersion(), 1);
}

TEST_F(UpdatePassTest, VersionFoundAfterAnUpdateWaitsForTheNextUpdate) {
  // A progress query that reads 0 only puts in force a version fetched before or during an
  // update pass; a version found after the pass waits for the next update.
  ImportLog imports;
  downloader_.update().setTableImporter(imports.importer());
  writeFile(dataFolder_, kLocalVersionFileName, "DB=3");
  ASSERT_EQ(downloader_.checkServerVersion(), 1);
  runUpdate();
  EXPECT_EQ(downloader_.updateProgress(), 0);
  ASSERT_EQ(readWholeFile(dataFile(kLocalVersionFileName)), "DB=5\n");
  writeFile(overlay_, "Ver3/DeskTop/verFile_DB.txt", "DB=6");
  ASSERT_EQ(downloader_.checkServerVersion(), 1);
  EXPECT_EQ(downloader_.updateProgress(), 0);
  EXPECT_EQ(readWholeFile(dataFile(kLocalVersionFileName)), "DB=5\n");
  EXPECT_EQ(readWholeFile(dataFile(kNewVersionFileName)), "DB=6");
  EXPECT_EQ(downloader_.checkServerVersion(), 1);  // the next CHK_DB still asks for an update
}

TEST_F(UpdatePassTest, SecondUpdateOrDownloadDuringAPassStartsNothing) {
  ImportLog imports;
  downloader_.update().setTableImporter(imports.importer());
  server_->rule("/kbn_infos/chkUpdate", "slow", "0.3");
  startUpdate();
  downloader_.startCheckAndUpdate();
  EXPECT_TRUE(logged("UPDATE_DB ignored"));
  EXPECT_FALSE(downloader_.guard().tryBeginDownloadRun());
  ASSERT_TRUE(runMainLoopUntil(home_.mainLoop(), [&] { return owner_.results().size() >= 2; }));
  runMainLoopUntil(
      home_.mainLoop(), [] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(owner_.results(), (std::vector<int>{1, 0}));
  EXPECT_EQ(requestsContaining("/kbn_infos/chkUpdate").size(), 1u);
  // A download run holds the guard the same way.
  ASSERT_TRUE(downloader_.guard().tryBeginDownloadRun());
  server_->clear();
  downloader_.startCheckAndUpdate();
  EXPECT_EQ(downloader_.runState(), RunState::kDownloadRun);
  downloader_.guard().endDownloadRun();
  EXPECT_EQ(downloader_.runState(), RunState::kIdle);
  EXPECT_TRUE(requestsContaining("/kbn_infos/").empty());
}

TEST_F(UpdatePassTest, DownloaderGoneBeforeItsUpdatePassStartsStartsNothing) {
  std::vector<std::string> ends;
  std::mutex endsMutex;
  {
    Downloader gone(client_, home_.catalogue(), home_.settings(), home_.mainLoop());
    gone.setPollInterval(std::chrono::milliseconds(5));
    gone.update().setPassEndObserver([&](int result) {
      std::lock_guard<std::mutex> lock(endsMutex);
      ends.push_back(std::to_string(result));
    });
    gone.startCheckAndUpdate();
    ASSERT_TRUE(runMainLoopUntil(home_.mainLoop(), [&] {
      std::lock_guard<std::mutex> lock(endsMutex);
      return !ends.empty();
    }));
  }
  // The update pass posted at the check pass's end finds its downloader gone.
  runMainLoopUntil(
      home_.mainLoop(), [] { return false; }, std::chrono::milliseconds(50));
  EXPECT_TRUE(requestsContaining("/getUpdate").empty());
  EXPECT_EQ(ends, std::vector<std::string>{"1"});
}

TEST_F(UpdatePassTest, PaperPictureTheDiskDidNotTakeKeepsTheOldVersion) {
  ImportLog imports;
  downloader_.update().setTableImporter(imports.importer());
  writeFile(dataFolder_, kLocalVersionFileName, "DB=3");
  ASSERT_EQ(downloader_.checkServerVersion(), 1);
  writeFile(dataFolder_, "paper/LB-A012", "a file where the picture folder goes");
  runUpdate();
  EXPECT_TRUE(logged("Could not store the paper picture /paper/LB-A012/"));
  EXPECT_TRUE(logged("Catalogue version kept: a table of the update could not be stored"));
  EXPECT_EQ(imports.calls.size(), 11u);  // the pass goes on
  EXPECT_EQ(readWholeFile(dataFile(kLocalVersionFileName)), "DB=3");
  EXPECT_EQ(downloader_.checkServerVersion(), 1);
}

TEST_F(UpdatePassTest, UnreadableDatabaseFetchesNothingAndKeepsTheOldVersion) {
  writeFile(dataFolder_, kLocalVersionFileName, "DB=3");
  ASSERT_EQ(downloader_.checkServerVersion(), 1);
  // Every table's newest date is unreadable: asking from the first date
  // would fetch whole tables and their pictures again.
  {
    DatabaseBracket db(database());  // every page into the file itself
    ASSERT_TRUE(db.select("PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  // Replaced whole, as the database layer reopens a replaced file.
  const std::string database = *home_.database().databasePath();
  const std::string sound = *readWholeFile(database);
  ASSERT_TRUE(writeFileAtomically(database, std::string(sound.size(), 'x')).ok());
  runUpdate();
  ASSERT_TRUE(writeFileAtomically(database, sound).ok());
  EXPECT_EQ(owner_.results(), (std::vector<int>{1, 0}));
  EXPECT_EQ(downloader_.updateProgress(), 0);
  EXPECT_TRUE(requestsContaining("/getUpdate").empty());
  EXPECT_TRUE(requestsContaining("/paper/").empty());
  EXPECT_TRUE(logged("Table kbn_infos skipped: its newest date could not be read (file is not a database)"));
  EXPECT_EQ(readWholeFile(dataFile(kLocalVersionFileName)), "DB=3");
  EXPECT_EQ(downloader_.checkServerVersion(), 1);
  // Once the file is sound again the next update stores the catalogue.
  startUpdate();
  ASSERT_TRUE(runMainLoopUntil(home_.mainLoop(), [&] { return owner_.results().size() >= 4; }));
  EXPECT_EQ(rowCount("paper_infos"), 3);
  EXPECT_EQ(readWholeFile(dataFile(kLocalVersionFileName)), "DB=5\n");
}

// An import cut short (a fault, a kill) may have stored rows newer than those
// it did not: the next pass asks that table from the date the cut pass did.
TEST_F(UpdatePassTest, TableCutShortIsAskedForAgainFromTheDateItWasAskedFrom) {
  {
    DatabaseBracket db(database());
    ASSERT_TRUE(db.insert("INSERT INTO categories (id, update_at) VALUES (1, '2020-01-01 00:00:00')"));
  }
  std::optional<std::string> noteDuringImport;
  bool cutShort = true;
  downloader_.update().setTableImporter([&](size_t position, const RecordList& records) {
    if (position != 1 || !cutShort) return importCatalogueTable(catalogue(), position, records);
    noteDuringImport = readWholeFile(dataFile(kUpdateResumeFileName));
    DatabaseBracket db(database());  // the newest record was stored, then the disk filled
    db.insert("INSERT INTO categories (id, update_at) VALUES (2, '2024-04-15 09:30:00')");
    return Status::ioError("database or disk is full");
  });
  runUpdate();
  EXPECT_EQ(noteDuringImport, "categories=2020-01-01 00:00:00\n");  // written before the first row
  cutShort = false;
  startUpdate();
  ASSERT_TRUE(runMainLoopUntil(home_.mainLoop(), [&] { return owner_.results().size() >= 4; }));
  EXPECT_FALSE(std::filesystem::exists(dataFile(kUpdateResumeFileName)));  // stored whole: the note went
  startUpdate();
  ASSERT_TRUE(runMainLoopUntil(home_.mainLoop(), [&] { return owner_.results().size() >= 6; }));
  EXPECT_EQ(requestsContaining("/categories/getUpdate"),
            (std::vector<std::string>{"/categories/getUpdate?date=2020-01-01%2000:00:00",
                                      "/categories/getUpdate?date=2020-01-01%2000:00:00",
                                      "/categories/getUpdate?date=2024-04-15%2009:30:00"}));
}

TEST_F(UpdatePassTest, PaperRecordsWhosePictureWasNotStoredAreAskedForAgain) {
  writeFile(dataFolder_, "paper/LB-A012", "a file where the picture folder goes");
  downloader_.update().setTableImporter([this](size_t position, const RecordList& records) {
    return importCatalogueTable(catalogue(), position, records);
  });
  runUpdate();
  EXPECT_EQ(rowCount("paper_infos"), 3);  // the records are stored, one's pictures are not
  std::filesystem::remove(dataFile("paper/LB-A012"));
  startUpdate();
  ASSERT_TRUE(runMainLoopUntil(home_.mainLoop(), [&] { return owner_.results().size() >= 4; }));
  EXPECT_TRUE(std::filesystem::exists(dataFile("paper/LB-A012/pict.png")));
  EXPECT_EQ(requestsContaining("/paper_infos/getUpdate"),
            (std::vector<std::string>{"/paper_infos/getUpdate?date=2013-01-01%2000:00:00",
                                      "/paper_infos/getUpdate?date=2013-01-01%2000:00:00"}));
}

TEST_F(UpdatePassTest, PicturePathsLeadingOutOfTheDataFolderAreNeitherFetchedNorStored) {
  ImportLog imports;
  downloader_.update().setTableImporter(imports.importer());
  writeFile(overlay_, "paper_infos/getUpdate",
            "<paper_infos><paper_info><id>1</id>"
            "<goodsPictMask>/../../mask.png</goodsPictMask>"
            "<goodsThumbName>/paper/A/../../../thumb.png</goodsThumbName>"
            "<goodsThumbName2>relative.png</goodsThumbName2>"
            "<goodsPictFileName>/paper/A/pict.png</goodsPictFileName>"
            "</paper_info></paper_infos>");
  writeFile(overlay_, "paper/A/pict.png", "P");
  runUpdate();
  EXPECT_EQ(requestsContaining("/paper/"), (std::vector<std::string>{"/paper/A/pict.png"}));
  EXPECT_EQ(readWholeFile(dataFile("/paper/A/pict.png")), "P");
  EXPECT_FALSE(std::filesystem::exists(home_.root() + "/share/Vantrelo.Tessavo.V3/thumb.png"));
  EXPECT_FALSE(std::filesystem::exists(home_.root() + "/share/Vantrelo.Tessavo.V3/mask.png"));
  EXPECT_TRUE(logged("Paper picture path refused"));
  ASSERT_TRUE(imports.of(3));
  EXPECT_EQ(imports.of(3)->size(), 1u);  // the record itself is still imported
}

TEST_F(UpdatePassTest, PicturePathThroughALinkInsideTheDataFolderLeadingOutIsNotStored) {
  // "/paper" inside the data folder links to a folder outside it.
  const std::string outside = home_.root() + "/outside";
  std::filesystem::create_directories(outside + "/A");
  std::filesystem::create_directory_symlink(outside, dataFolder_ + "/paper");
  writeFile(overlay_, "paper_infos/getUpdate",
            "<paper_infos><paper_info><id>1</id>"
            "<goodsPictFileName>/paper/A/pict.png</goodsPictFileName>"
            "<goodsThumbName>/inside/thumb.png</goodsThumbName>"
            "</paper_info></paper_infos>");
  writeFile(overlay_, "paper/A/pict.png", "P");
  writeFile(overlay_, "inside/thumb.png", "T");
  runUpdate();
  EXPECT_FALSE(std::filesystem::exists(outside + "/A/pict.png"));
  EXPECT_TRUE(std::filesystem::is_empty(outside + "/A"));
  EXPECT_TRUE(logged("Paper picture path refused (outside the data folder): /paper/A/pict.png"));
  // Other pictures of the record are stored as usual.
  EXPECT_EQ(readWholeFile(dataFile("/inside/thumb.png")), "T");
}

}  // namespace
}  // namespace tessavo
