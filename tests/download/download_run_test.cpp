// Material and template downloads against the fixture catalogue server on
// loopback, with archives made by the tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/service_routes.h"
#include "download/download_items.h"
#include "download/downloader.h"
#include "download/template_infos.h"
#include "http/dispatcher.h"
#include "pictures/pict_group_sub_level_infos.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "route/catalogue_requests.h"
#include "route/path_pieces.h"
#include "store/catalogue_database.h"
#include "store/database_bracket.h"
#include "tests/store/catalogue_home.h"
#include "tests/support/log_capture.h"
#include "tests/sync/fixture_server.h"
#include "tests/sync/sync_test_support.h"
#include "tests/sync/update_fixture.h"
#include "tests/zip/zip_builder.h"
#include "zip/zip_unpacker.h"

namespace tessavo {
namespace {

namespace fs = std::filesystem;
using testing::CatalogueHome;
using testing::CatalogueUrl;
using testing::FixtureServer;
using testing::runMainLoopUntil;
using testing::sampleCatalogue;
using testing::writeFile;
using testing::ZipBuilder;
using Files = std::map<std::string, std::string>;  // entry name -> content

class DownloadTest : public ::testing::Test {
 protected:
  DownloadTest()
      : data_(home_.dataFolder()),
        overlay_(home_.root() + "/overlay"),
        server_({overlay_, sampleCatalogue()}),
        url_(home_.settings(), server_.url()) {
    fs::create_directories(data_);
    fs::create_directories(overlay_);
    db_.setPollInterval(std::chrono::milliseconds(5));
  }

  // Serves a zip archive holding `files` at server path `item`.
  void serveArchive(const std::string& item, const Files& files) {
    fs::create_directories(fs::path(overlay_ + item).parent_path());
    ZipBuilder zip(overlay_ + item);
    for (const auto& [name, content] : files) zip.file(name, content);
  }
  // Serves `text` at server path `path` (a query goes into the name as PATH@QUERY).
  void serveText(const std::string& path, const std::string& text) { writeFile(overlay_, path.substr(1), text); }

  // The dispatcher's order for "/dbAccess/SOZAI_DOWNLOAD".
  void requestMaterial(int64_t kind, const std::string& value, const std::string& fId) {
    db_.clearDownloadLists();
    db_.setDownloadKind(kind);
    db_.startMaterialDownload(value, fId);
  }
  // The dispatcher's order for "/dbAccess/TEMPLATE_DOWNLOAD".
  void requestTemplates(const std::string& partsNo) {
    db_.setDownloadKind(download_kind::kTemplate);
    db_.clearDownloadLists();
    db_.startTemplateDownload(partsNo);
  }
  // Runs the main loop until the run has ended; returns the distinct counts seen, in order.
  std::vector<int64_t> finishRun() {
    std::vector<int64_t> counts;
    auto note = [&] {
      const int64_t count = db_.downloadsLeft();
      if (counts.empty() || counts.back() != count) counts.push_back(count);
      return count == 0 && db_.runState() == RunState::kIdle;
    };
    EXPECT_TRUE(runMainLoopUntil(home_.mainLoop(), note));
    return counts;
  }
  // Server paths of the item fetches so far (decoded), in order: everything but the list requests.
  std::vector<std::string> itemRequests() const {
    std::vector<std::string> items;
    for (const std::string& target : server_.requests()) {
      if (target.find('?') == std::string::npos) items.push_back(percentDecode(target).value_or(target));
    }
    return items;
  }
  std::string dataFile(const std::string& relative) const {
    return readWholeFile(data_ + "/" + relative).value_or("<missing>");
  }
  int64_t rowCountOf(const std::string& table) {
    DatabaseBracket db(database());
    auto n = db.select("SELECT count(*) FROM " + table);
    return n && !n->empty() ? std::stoll(*n) : -1;
  }
  bool exists(const std::string& relative) const { return fs::exists(fs::symlink_status(data_ + "/" + relative)); }
  bool logged(const std::string& piece) { return log_.contains(piece); }

  CatalogueDatabase& database() { return home_.database(); }
  Catalogue& catalogue() { return home_.catalogue(); }

  CatalogueHome home_;
  std::string data_;
  std::string overlay_;
  FixtureServer server_;
  CatalogueUrl url_;
  CatalogueClient client_{home_.mainLoop(), home_.settings(), home_.folders()};
  Downloader db_{client_, home_.catalogue(), home_.settings(), home_.mainLoop()};
  testing::LogCapture log_;
};

TEST_F(DownloadTest, MaterialFolderArchivesUnpackIntoTheirFoldersAndAreRemoved) {
  serveArchive("/sozai4/A/image.zip", {{"a1.png", "large 1"}, {"sub/a2.png", "large 2"}});
  serveArchive("/sozai4_S/A/image.zip", {{"a1.png", "small 1"}});
  writeFile(data_, "sozai4_S/A/old.png", "kept");

  requestMaterial(download_kind::kMaterial, "A", "1");
  EXPECT_EQ(db_.downloadsLeft(), 2);
  EXPECT_EQ(finishRun(), (std::vector<int64_t>{2, 1, 0}));

  EXPECT_EQ(itemRequests(), (std::vector<std::string>{"/sozai4/A/image.zip", "/sozai4_S/A/image.zip"}));
  EXPECT_EQ(dataFile("sozai4/A/a1.png"), "large 1");
  EXPECT_EQ(dataFile("sozai4/A/sub/a2.png"), "large 2");
  EXPECT_EQ(dataFile("sozai4_S/A/a1.png"), "small 1");
  EXPECT_EQ(dataFile("sozai4_S/A/old.png"), "kept");
  EXPECT_FALSE(exists("sozai4/A/image.zip"));
  EXPECT_FALSE(exists("sozai4_S/A/image.zip"));
  EXPECT_TRUE(logged("解凍完了"));
  EXPECT_TRUE(logged("path=" + data_ + "/sozai4/A/image.zip"));
}

TEST_F(DownloadTest, ArchiveThatWouldLeaveLessThanMinFreeMibIsNotUnpacked) {
  serveArchive("/sozai4/A/image.zip", {{"a1.png", "large 1"}});
  serveArchive("/sozai4_S/A/image.zip", {{"a1.png", "small 1"}});
  ASSERT_TRUE(home_.settings().set(kMinFreeMib.key, "1073741824").ok());  // 1 PiB: more than any disk has

  requestMaterial(download_kind::kMaterial, "A", "1");
  EXPECT_EQ(finishRun(), (std::vector<int64_t>{2, 1, 0}));
  EXPECT_FALSE(exists("sozai4/A/a1.png"));
  EXPECT_FALSE(exists("sozai4_S/A/a1.png"));
  EXPECT_TRUE(logged("it would leave less than 1073741824 MiB free on the disk"));
}

TEST_F(DownloadTest, EmptyFolderNameDownloadsTheLocalSubLevelsOfTheTopLevelGroup) {
  database().createTableData();
  auto group = [](const char* id, const char* top, const char* sub, const char* folder) {
    return Record{{"id", id},
                  {"topLevelId", top},
                  {"subLevelId", sub},
                  {"name", "n"},
                  {"folder", folder},
                  {"create_at", "2024-01-01 00:00:00"},
                  {"update_at", "2024-01-01 00:00:00"}};
  };
  PictGroupSubLevelInfos(catalogue())
      .importData({group("1", "4", "2", "y"), group("2", "4", "1", "x"), group("3", "5", "1", "z"),
                   group("4", "4", "3", "../../escape")});
  for (const char* side : {"sozai4", "sozai4_S"}) {
    for (const char* folder : {"x", "y"}) {
      serveArchive(std::string("/") + side + "/" + folder + "/image.zip", {{"p.png", std::string(side) + folder}});
    }
  }

  requestMaterial(download_kind::kMaterial, "", "4");
  EXPECT_EQ(db_.downloadsLeft(), 4);
  finishRun();

  EXPECT_EQ(itemRequests(), (std::vector<std::string>{"/sozai4/x/image.zip", "/sozai4_S/x/image.zip",
                                                      "/sozai4/y/image.zip", "/sozai4_S/y/image.zip"}));
  EXPECT_EQ(dataFile("sozai4_S/x/p.png"), "sozai4_Sx");
  EXPECT_EQ(dataFile("sozai4/y/p.png"), "sozai4y");
  EXPECT_TRUE(logged("leads outside the data folder"));
}

struct GenericCase {
  const char* label;
  std::string level;
  std::vector<std::string> items;  // the queue, in order
};

void PrintTo(const GenericCase& c, std::ostream* out) { *out << c.label; }

class GenericMaterialTest : public DownloadTest, public ::testing::WithParamInterface<GenericCase> {};

TEST_P(GenericMaterialTest, EachPictureIsFollowedByItsTwinAndEarlierSubLevelsComeAgain) {
  const GenericCase& c = GetParam();
  for (const std::string& item : c.items) serveArchive(item, {{"pict.png", item}});

  requestMaterial(download_kind::kGeneric, "", c.level);
  EXPECT_EQ(db_.downloadsLeft(), static_cast<int64_t>(c.items.size()));
  finishRun();

  EXPECT_EQ(itemRequests(), c.items);
  for (const std::string& item : c.items) {
    const std::string folder = item.substr(1, item.rfind('/'));
    EXPECT_EQ(dataFile(folder + "pict.png"), item);
    EXPECT_FALSE(exists(item.substr(1)));
  }
  EXPECT_TRUE(logged("pictGenricImageListArr = ({"));
  EXPECT_TRUE(logged("pictInfoImageListArr=({"));
}

INSTANTIATE_TEST_SUITE_P(
    Levels, GenericMaterialTest,
    ::testing::Values(GenericCase{"OneSubLevelWithTwoPictures",
                                  "2",
                                  {"/sozai4/汎用素材/frame/a/image.zip", "/sozai4_S/汎用素材/frame/a/image.zip",
                                   "/sozai4/汎用素材/frame/b/image.zip", "/sozai4_S/汎用素材/frame/b/image.zip"}},
                      GenericCase{
                          "TwoSubLevelsOfOnePictureEach",
                          "1",
                          {"/sozai4/汎用素材/season/spring/image.zip", "/sozai4_S/汎用素材/season/spring/image.zip",
                           "/sozai4/汎用素材/season/spring/image.zip", "/sozai4_S/汎用素材/season/spring/image.zip",
                           "/sozai4/汎用素材/season/summer/image.zip", "/sozai4_S/汎用素材/season/summer/image.zip"}}),
    [](const ::testing::TestParamInfo<GenericCase>& info) { return info.param.label; });

TEST_F(DownloadTest, BackgroundsAreQueuedWithoutTwins) {
  const std::vector<std::string> items = {"/sozai/汎用素材/season/image.zip",
                                          "/sozai/汎用素材/season/spring/image.zip"};
  for (const std::string& item : items) serveArchive(item, {{"back.png", item}});

  requestMaterial(download_kind::kBackImage, "", "1");
  EXPECT_EQ(db_.downloadsLeft(), 2);
  finishRun();

  EXPECT_EQ(itemRequests(), items);
  EXPECT_EQ(dataFile("sozai/汎用素材/season/spring/back.png"), items[1]);
  EXPECT_TRUE(logged("res = <?xml"));
}

struct NothingCase {
  const char* label;
  int64_t kind;
  std::string level;
  size_t listRequests;  // list fetches expected
};

void PrintTo(const NothingCase& c, std::ostream* out) { *out << c.label; }

class NothingToDownloadTest : public DownloadTest, public ::testing::WithParamInterface<NothingCase> {};

TEST_P(NothingToDownloadTest, CountReadsZeroAndNoWorkerStarts) {
  requestMaterial(GetParam().kind, "", GetParam().level);
  EXPECT_EQ(db_.downloadsLeft(), 0);
  EXPECT_EQ(db_.runState(), RunState::kIdle);
  EXPECT_EQ(server_.requests().size(), GetParam().listRequests);
}

INSTANTIATE_TEST_SUITE_P(Requests, NothingToDownloadTest,
                         ::testing::Values(NothingCase{"DownloadEverything", download_kind::kAll, "", 0},
                                           NothingCase{"GenericLevelTheServerLacks", download_kind::kGeneric, "9", 1},
                                           NothingCase{"BackgroundLevelTheServerLacks", download_kind::kBackImage, "9",
                                                       1},
                                           NothingCase{"UnknownKind", 7, "1", 0}),
                         [](const ::testing::TestParamInfo<NothingCase>& info) { return info.param.label; });

TEST_F(DownloadTest, FailedItemsAreSkippedTheirFilesRemovedAndTheRunGoesOn) {
  serveText("/generic_group_infos/backimages@level=77",
            "<pictInfoList>"
            "<pictInfo><imageUrl>/bad/html/image.zip</imageUrl></pictInfo>"
            "<pictInfo><imageUrl>/bad/drop/image.zip</imageUrl></pictInfo>"
            "<pictInfo><imageUrl>/bad/cut/image.zip</imageUrl></pictInfo>"
            "<pictInfo><imageUrl>/good/image.zip</imageUrl></pictInfo>"
            "</pictInfoList>");
  serveArchive("/bad/drop/image.zip", {{"never.png", "x"}});
  serveArchive("/bad/cut/image.zip", {{"big.bin", std::string(4000, 'z')}});
  serveArchive("/good/image.zip", {{"good.png", "good"}});
  server_.rule("/bad/drop/", "drop");
  server_.rule("/bad/cut/", "cut", "60");

  requestMaterial(download_kind::kBackImage, "", "77");
  EXPECT_EQ(db_.downloadsLeft(), 4);
  EXPECT_EQ(finishRun(), (std::vector<int64_t>{4, 3, 2, 1, 0}));

  EXPECT_EQ(dataFile("good/good.png"), "good");
  EXPECT_FALSE(exists("good/image.zip"));
  for (const char* folder : {"bad/html", "bad/drop", "bad/cut"}) {
    EXPECT_FALSE(exists(std::string(folder) + "/image.zip")) << folder;
  }
  EXPECT_FALSE(exists("bad"));  // no folder of a failed item stays behind
  EXPECT_TRUE(logged("Catalogue server request failed: the server answered with HTTP status 404"));
  EXPECT_TRUE(logged("\"/bad/html/image.zip\" could not be fetched; skipped"));
  EXPECT_TRUE(logged("\"/bad/drop/image.zip\" could not be fetched; skipped"));
  EXPECT_TRUE(logged("\"/bad/cut/image.zip\": not a zip archive"));
  EXPECT_TRUE(logged("Download run finished: 1 of 4 items arrived, 3 failed"));
}

TEST_F(DownloadTest, ArchivesOfTheRealToolsUnpackAndOneOverACapLeavesNothingBehind) {
  serveText("/generic_group_infos/backimages@level=88",
            "<pictInfoList>"
            "<pictInfo><imageUrl>/tools/bzip2/image.zip</imageUrl></pictInfo>"
            "<pictInfo><imageUrl>/tools/mac/image.zip</imageUrl></pictInfo>"
            "<pictInfo><imageUrl>/tools/zeros/image.zip</imageUrl></pictInfo>"
            "<pictInfo><imageUrl>/tools/after/image.zip</imageUrl></pictInfo>"
            "</pictInfoList>");
  const std::string src = home_.root() + "/src";
  writeFile(src, "2024:05:01 picnic.png", "picnic");
  writeFile(src, "pict/a.png", std::string(50000, 'a'));
  const std::string zeros = home_.root() + "/zeros";
  writeFile(zeros, "zeros.bin", std::string(3 << 20, '\0'));
  const std::string tools = overlay_ + "/tools";
  for (const char* folder : {"bzip2", "mac", "zeros", "after"}) fs::create_directories(tools + "/" + folder);
  const std::string make = "cd '" + src + "' && 7z a -tzip -mm=BZip2 '" + tools + "/bzip2/image.zip' . >/dev/null && " +
                           "python3 '" + TESSAVO_FIXTURE_DIR + "/make_zip.py' '" + tools + "/mac/image.zip' mac && " +
                           "zip -q -r '" + tools + "/after/image.zip' . && cd '" + zeros + "' && zip -q '" + tools +
                           "/zeros/image.zip' zeros.bin";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  ASSERT_TRUE(home_.settings().set(kSettingUnpackMaxBytes, "2000000").ok());

  requestMaterial(download_kind::kBackImage, "", "88");
  EXPECT_EQ(finishRun(), (std::vector<int64_t>{4, 3, 2, 1, 0}));

  for (const char* folder : {"tools/bzip2", "tools/mac", "tools/after"}) {
    const std::string at = std::string(folder) + "/";
    EXPECT_EQ(dataFile(at + "2024:05:01 picnic.png"), "picnic") << folder;
    EXPECT_EQ(dataFile(at + "pict/a.png"), std::string(50000, 'a')) << folder;
    EXPECT_FALSE(exists(at + "image.zip")) << folder;
  }
  EXPECT_FALSE(exists("tools/mac/__MACOSX"));
  EXPECT_FALSE(exists("tools/mac/pict/._a.png"));
  EXPECT_TRUE(logged("left out 3 macOS metadata entries"));
  EXPECT_FALSE(exists("tools/zeros"));  // nothing of the failed item, not even its folder
  EXPECT_TRUE(logged("is over a limit: it unpacks to more than 2000000 bytes (unpack_max_bytes)"));
  EXPECT_TRUE(
      logged("Download item \"/tools/zeros/image.zip\": over a limit of what an archive may unpack; "
             "its file is removed"));
}

TEST_F(DownloadTest, ArchiveWithUnsafeEntriesWritesNothingOutsideItsFolder) {
  for (const char* side : {"/sozai4/U/image.zip", "/sozai4_S/U/image.zip"}) {
    fs::create_directories(fs::path(overlay_ + side).parent_path());
    ZipBuilder zip(overlay_ + side);
    zip.file("../x.txt", "parent")
        .file(home_.root() + "/abs.txt", "absolute")
        .symlink("link", home_.root())
        .file("link/through.txt", "through")
        .file("ok.txt", "ok");
  }
  const auto before = std::vector<fs::path>(fs::directory_iterator(home_.root()), fs::directory_iterator());

  requestMaterial(download_kind::kMaterial, "U", "");
  finishRun();

  EXPECT_EQ(dataFile("sozai4/U/ok.txt"), "ok");
  EXPECT_EQ(dataFile("sozai4_S/U/link/through.txt"), "through");
  EXPECT_FALSE(fs::is_symlink(data_ + "/sozai4/U/link"));
  EXPECT_FALSE(exists("sozai4/x.txt"));
  EXPECT_FALSE(exists("sozai4_S/x.txt"));
  EXPECT_FALSE(fs::exists(home_.root() + "/abs.txt"));
  EXPECT_FALSE(fs::exists(home_.root() + "/through.txt"));
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(home_.root()), fs::directory_iterator()).size(),
            before.size());
  EXPECT_FALSE(exists("sozai4/U/image.zip"));
}

// Material folders named as people name them, listed by the server as they
// are or percent-encoded: each is fetched encoded exactly once and unpacked
// into the folder of its decoded name.
TEST_F(DownloadTest, ListedAddressesAreFetchedEncodedOnceAndStoredUnderTheirNames) {
  struct Listed {
    const char* address;  // as the list gives it
    const char* fetched;  // the request target the server sees
    const char* folder;   // inside sozai4
  };
  const Listed listed[] = {
      {"/sozai4/汎用 素材/image.zip", "/sozai4/%E6%B1%8E%E7%94%A8%20%E7%B4%A0%E6%9D%90/image.zip", "汎用 素材"},
      {"/sozai4/%E6%B1%8E%E7%94%A8%20%E7%B4%A0%E6%9D%90/image.zip",
       "/sozai4/%E6%B1%8E%E7%94%A8%20%E7%B4%A0%E6%9D%90/image.zip", "汎用 素材"},
      {"/sozai4/R&amp;B @2x = #1 100% a+b?/image.zip", "/sozai4/R%26B%20%402x%20%3D%20%231%20100%25%20a+b%3F/image.zip",
       "R&B @2x = #1 100% a+b?"},
      {"/sozai4/R%26B%20%402x%20%3D%20%231%20100%25%20a%2Bb%3F/image.zip",
       "/sozai4/R%26B%20%402x%20%3D%20%231%20100%25%20a+b%3F/image.zip", "R&B @2x = #1 100% a+b?"},
      {"/sozai4/%E6%A1%9C 100%/image.zip", "/sozai4/%E6%A1%9C%20100%25/image.zip", "桜 100%"},
  };
  std::string list = "<pictInfoList>";
  std::vector<std::string> fetched;
  for (const Listed& item : listed) {
    list += std::string("<pictInfo><imageUrl>") + item.address + "</imageUrl></pictInfo>";
    fetched.push_back(item.fetched);
    serveArchive(std::string("/sozai4/") + item.folder + "/image.zip", {{"in.png", item.folder}});
  }
  serveText("/generic_group_infos/backimages@level=55", list + "</pictInfoList>");

  requestMaterial(download_kind::kBackImage, "", "55");
  EXPECT_EQ(finishRun(), (std::vector<int64_t>{5, 4, 3, 2, 1, 0}));
  std::vector<std::string> requested;
  for (const std::string& target : server_.requests()) {
    if (target.starts_with("/sozai4/")) requested.push_back(target);
  }
  EXPECT_EQ(requested, fetched);
  std::vector<std::string> folders;
  for (const auto& entry : fs::directory_iterator(data_ + "/sozai4")) folders.push_back(entry.path().filename());
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{"R&B @2x = #1 100% a+b?", "桜 100%", "汎用 素材"}));
  for (const Listed& item : listed) {
    EXPECT_EQ(dataFile(std::string("sozai4/") + item.folder + "/in.png"), item.folder);
    EXPECT_FALSE(exists(std::string("sozai4/") + item.folder + "/image.zip"));
  }
  EXPECT_TRUE(logged("Download run finished: 5 of 5 items arrived, 0 failed"));
}

TEST_F(DownloadTest, QueueItemsLeadingOutOfTheDataFolderAreSkipped) {
  serveText("/generic_group_infos/backimages@level=66",
            "<pictInfoList>"
            "<pictInfo><imageUrl>/../../escape/image.zip</imageUrl></pictInfo>"
            "<pictInfo><imageUrl>/sozai/../../../x/image.zip</imageUrl></pictInfo>"
            "<pictInfo><imageUrl>no-slash/image.zip</imageUrl></pictInfo>"
            "<pictInfo><imageUrl>/sozai/%2E%2E/%2E%2E/x/image.zip</imageUrl></pictInfo>"
            "<pictInfo><imageUrl>/inside/image.zip</imageUrl></pictInfo>"
            "</pictInfoList>");
  serveArchive("/inside/image.zip", {{"in.png", "in"}});

  requestMaterial(download_kind::kBackImage, "", "66");
  EXPECT_EQ(db_.downloadsLeft(), 1);
  finishRun();
  EXPECT_EQ(itemRequests(), std::vector<std::string>{"/inside/image.zip"});
  EXPECT_EQ(dataFile("inside/in.png"), "in");

  requestMaterial(download_kind::kMaterial, "../..", "");
  EXPECT_EQ(db_.downloadsLeft(), 0);
  EXPECT_EQ(db_.runState(), RunState::kIdle);
  EXPECT_TRUE(logged("\"/sozai4/../../image.zip\" leads outside the data folder"));
}

TEST_F(DownloadTest, LevelIsSentAsOneQueryValue) {
  requestMaterial(download_kind::kBackImage, "", "1&x=2#f");
  requestMaterial(download_kind::kGeneric, "", "季 節");
  EXPECT_EQ(server_.requests(), (std::vector<std::string>{"/generic_group_infos/backimages?level=1%26x%3D2%23f",
                                                          "/generic_group_infos/list2?level=%E5%AD%A3%20%E7%AF%80"}));
}

TEST_F(DownloadTest, RequestsDuringARunStartNothing) {
  serveArchive("/sozai4/S/image.zip", {{"s.png", "large"}});
  serveArchive("/sozai4_S/S/image.zip", {{"s.png", "small"}});
  server_.rule("/sozai4/S/", "slow", "0.3");

  requestMaterial(download_kind::kMaterial, "S", "");
  ASSERT_EQ(db_.downloadsLeft(), 2);
  requestMaterial(download_kind::kBackImage, "", "1");
  requestTemplates("LB-A012");
  db_.startCheckAndUpdate();
  EXPECT_EQ(db_.downloadsLeft(), 2);
  EXPECT_EQ(db_.runState(), RunState::kDownloadRun);
  EXPECT_TRUE(logged("Download request ignored"));
  finishRun();

  EXPECT_EQ(itemRequests(), (std::vector<std::string>{"/sozai4/S/image.zip", "/sozai4_S/S/image.zip"}));
  EXPECT_EQ(dataFile("sozai4_S/S/s.png"), "small");
  EXPECT_FALSE(exists("template"));
}

TEST_F(DownloadTest, NextRequestIsTakenAsSoonAsTheCountReadsZero) {
  serveText("/generic_group_infos/backimages@level=55",
            "<l><pictInfo><imageUrl>/n/image.zip</imageUrl></pictInfo></l>");
  serveArchive("/n/image.zip", {{"n.png", "n"}});
  // A poll much longer than the fetch: the run must not wait for it to end.
  db_.setPollInterval(std::chrono::milliseconds(400));

  requestMaterial(download_kind::kBackImage, "", "55");
  ASSERT_TRUE(runMainLoopUntil(home_.mainLoop(), [&] { return db_.downloadsLeft() == 0; }));
  EXPECT_EQ(db_.runState(), RunState::kIdle);
  requestTemplates("MC-B010");
  EXPECT_EQ(db_.downloadsLeft(), 1);
  finishRun();
  EXPECT_EQ(dataFile("n/n.png"), "n");
  EXPECT_TRUE(exists("template/business.tsv"));
}

TEST_F(DownloadTest, RoutesStartTheDownloadsAndReportTheirProgress) {
  serveArchive("/sozai4/R/image.zip", {{"r.png", "large"}});
  serveArchive("/sozai4_S/R/image.zip", {{"r.png", "small"}});
  ServiceRoutes routes(home_.catalogue(), db_);
  Dispatcher dispatcher{home_.mainLoop()};
  dispatcher.setSyncRoutes(&routes);
  auto status = [&] {
    EXPECT_EQ(dispatcher.recvUriData("/dbAccess/SOZAI_TEMP_STATUS_DOWNLOAD"), 63);
    return dispatcher.getResponseString().value_or("<absent>");
  };

  EXPECT_EQ(status(), "V=0&M=100");
  EXPECT_EQ(dispatcher.recvUriData("/dbAccess/SOZAI_DOWNLOAD@kind=2&folder=R&id=1"), 23);
  EXPECT_EQ(status(), "V=2&M=100");
  finishRun();
  EXPECT_EQ(status(), "V=0&M=100");
  EXPECT_EQ(dataFile("sozai4_S/R/r.png"), "small");

  EXPECT_EQ(dispatcher.recvUriData("/dbAccess/TEMPLATE_DOWNLOAD@LB-A012"), 32);
  EXPECT_EQ(status(), "V=4&M=100");
  finishRun();
  EXPECT_EQ(status(), "V=0&M=100");
  EXPECT_TRUE(exists("template/business.tsv"));
}

// The templates of the sample catalogue, with the paper products they belong to.
class TemplateDownloadTest : public DownloadTest {
 protected:
  void SetUp() override {
    database().createTableData();
    DatabaseBracket bracket(database());
    for (const auto& [partsNo, thumb] :
         {std::pair{"LB-A012", "/paper/LB-A012/thumb.png"}, std::pair{"MC-B010", "/paper/MC-B010/thumb.png"}}) {
      ASSERT_TRUE(database().insertStatement("INSERT INTO paper_infos (goodsPartsNo, goodsThumbName) VALUES (?, ?)",
                                             {partsNo, thumb}));
    }
  }
  void importTemplates() {
    auto templ = [](const char* id, const char* thumbName, const char* file) {
      return Record{{"id", id},
                    {"templateInfoId", id},
                    {"templateName", file},
                    {"goodsThumbName", thumbName},
                    {"templateUrl", std::string("/template/") + file + ".tsv"},
                    {"thumbnailUrl", std::string("/template/") + file + ".png"},
                    {"create_at", "2024-03-01 10:00:00"},
                    {"update_at", "2024-03-01 10:00:00"}};
    };
    TemplateInfos(catalogue())
        .importData(
            {templ("1", "/paper/LB-A012/thumb.png", "simple"), templ("2", "/paper/MC-B010/thumb.png", "business")});
  }
  std::string sample(const std::string& relative) const {
    return readWholeFile(sampleCatalogue() + "/" + relative).value();
  }
};

TEST_F(TemplateDownloadTest, FilesArriveInQueueOrderAndTheListShowsTheirLocalPaths) {
  importTemplates();
  const std::string before = TemplateInfos(catalogue()).list(templatePartNumber(std::string("partsNo=LB-A012")));
  EXPECT_NE(before.find("<templateUrl>NO_DATA</templateUrl>"), std::string::npos) << before;
  EXPECT_NE(before.find("<thumbnailUrl>NO_DATA</thumbnailUrl>"), std::string::npos) << before;

  requestTemplates("LB-A012");
  EXPECT_EQ(db_.downloadsLeft(), 4);
  EXPECT_EQ(finishRun(), (std::vector<int64_t>{4, 3, 2, 1, 0}));

  EXPECT_EQ(itemRequests(), (std::vector<std::string>{"/template/simple.png", "/template/simple.tsv",
                                                      "/template/business.png", "/template/business.tsv"}));
  for (const char* name : {"simple.png", "simple.tsv", "business.png", "business.tsv"}) {
    EXPECT_EQ(dataFile(std::string("template/") + name), sample(std::string("template/") + name)) << name;
  }
  EXPECT_TRUE(logged("templateListArr=({"));

  const std::string localFile = data_ + "/template/simple.tsv";
  const std::string after = TemplateInfos(catalogue()).list(templatePartNumber(std::string("partsNo=LB-A012")));
  EXPECT_NE(after.find("<templateUrl>" + localFile + "</templateUrl>"), std::string::npos) << after;
  EXPECT_NE(after.find("<thumbnailUrl>" + data_ + "/template/simple.png</thumbnailUrl>"), std::string::npos);

  EXPECT_EQ(TemplateInfos(catalogue()).getData(localFile), serializeDeviceToken(sample("template/simple.tsv")));
  EXPECT_EQ(TemplateInfos(catalogue()).getData(data_ + "/template/../tsprint.db"), "");
  EXPECT_EQ(TemplateInfos(catalogue()).getData(sampleCatalogue() + "/template/simple.tsv"), "");
}

struct TemplateCase {
  const char* label;
  std::string partsNo;
  std::vector<std::string> items;
};

void PrintTo(const TemplateCase& c, std::ostream* out) { *out << c.label; }

class TemplateQueueTest : public TemplateDownloadTest, public ::testing::WithParamInterface<TemplateCase> {};

TEST_P(TemplateQueueTest, QueueHoldsTheListedFiles) {
  requestTemplates(GetParam().partsNo);
  EXPECT_EQ(db_.downloadsLeft(), static_cast<int64_t>(GetParam().items.size()));
  finishRun();
  EXPECT_EQ(itemRequests(), GetParam().items);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, TemplateQueueTest,
    ::testing::Values(TemplateCase{"TemplateWithoutThumbnail", "MC-B010", {"/template/business.tsv"}},
                      TemplateCase{"NoTemplatesListed", "EMPTY-0", {}},
                      TemplateCase{"ListTheServerLacks", "NONE-1", {}}),
    [](const ::testing::TestParamInfo<TemplateCase>& info) { return info.param.label; });

TEST_F(TemplateDownloadTest, TemplateNamesLeadingOutAreSkipped) {
  serveText("/template_infos/list@partsNo=EVIL",
            "<template_infos><templateInfo><id>9</id>"
            "<templateUrl>http://host/dir/</templateUrl><thumbnailUrl>/x/..</thumbnailUrl>"
            "</templateInfo></template_infos>");
  requestTemplates("EVIL");
  EXPECT_EQ(db_.downloadsLeft(), 0);
  EXPECT_EQ(db_.runState(), RunState::kIdle);
  EXPECT_TRUE(logged("names no file; skipped"));
  EXPECT_TRUE(logged("\"/template/..\" leads outside the data folder"));
}

// Download requests that meet a catalogue update: the editor starts a
// download as soon as the update's count reads 0, while the last table is
// still on its way. The request is kept and runs once the update has ended.
class KeptDownloadTest : public DownloadTest {
 protected:
  KeptDownloadTest() {
    database().createTableData();
    routes_.emplace(home_.catalogue(), db_);
    dispatcher_.setSyncRoutes(&*routes_);
    serveArchive("/sozai4/flowers/image.zip", {{"rose.png", "large rose"}});
    serveArchive("/sozai4_S/flowers/image.zip", {{"rose.png", "small rose"}});
    serveArchive("/sozai4/trees/image.zip", {{"oak.png", "large oak"}});
    serveArchive("/sozai4_S/trees/image.zip", {{"oak.png", "small oak"}});
  }

  // UPDATE_DB with the last table slowed; returns once the update pass is in
  // its tail: the count reads 0 while the pass still holds the guard.
  void startUpdateAndWaitForItsTail() {
    server_.rule("/pict_group_sub_level_infos/getUpdate", "slow", "0.5");
    owner_.attach();
    db_.startCheckAndUpdate();
    ASSERT_TRUE(runMainLoopUntil(home_.mainLoop(), [&] {
      return owner_.results().size() == 1 && db_.runState() == RunState::kUpdatePass && db_.updateProgress() == 0;
    }));
  }
  // A download request through the dispatcher (which empties the download lists first).
  void request(const std::string& path) { dispatcher_.recvUriData(path); }
  int64_t status() {
    dispatcher_.recvUriData("/dbAccess/SOZAI_TEMP_STATUS_DOWNLOAD");
    const std::string reply = dispatcher_.getResponseString().value_or("");
    return reply.starts_with("V=") ? std::stoll(reply.substr(2)) : -1;
  }
  // Runs the main loop until the status first reads 0; returns the distinct counts seen.
  std::vector<int64_t> countsUntilZero() {
    std::vector<int64_t> counts;
    EXPECT_TRUE(runMainLoopUntil(home_.mainLoop(), [&] {
      const int64_t count = status();
      if (counts.empty() || counts.back() != count) counts.push_back(count);
      return count == 0;
    }));
    return counts;
  }
  // The download items fetched so far, in order (the update's requests left out).
  std::vector<std::string> downloadRequests() const {
    std::vector<std::string> items;
    for (const std::string& item : itemRequests()) {
      if (item.starts_with("/sozai4") || item.starts_with("/template/")) items.push_back(item);
    }
    return items;
  }

  std::optional<ServiceRoutes> routes_;
  Dispatcher dispatcher_{home_.mainLoop()};
  testing::PassOwner owner_{db_};
};

struct KeptCase {
  const char* label;
  std::vector<std::string> requests;  // sent during the update's tail, in order
  std::vector<std::string> items;     // what is fetched after the update
  std::string file;                   // a file the run leaves in the data folder
};

void PrintTo(const KeptCase& c, std::ostream* out) { *out << c.label; }

class KeptRequestTest : public KeptDownloadTest, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(KeptRequestTest, RequestDuringTheUpdateTailRunsOnceAfterTheUpdateEnds) {
  const KeptCase& c = GetParam();
  startUpdateAndWaitForItsTail();
  for (const std::string& path : c.requests) {
    request(path);
    EXPECT_GE(status(), 1) << path;  // the editor keeps polling
  }
  EXPECT_EQ(db_.runState(), RunState::kUpdatePass);
  EXPECT_TRUE(logged("Download request kept;"));
  EXPECT_EQ(logged("in place of the one kept before"), c.requests.size() > 1);

  const std::vector<int64_t> counts = countsUntilZero();
  ASSERT_FALSE(counts.empty());
  EXPECT_TRUE(std::all_of(counts.begin(), counts.end() - 1, [](int64_t n) { return n >= 1; }))
      << ::testing::PrintToString(counts);
  // 0 means done: the update has ended and every item is in place.
  EXPECT_EQ(owner_.results(), (std::vector<int>{1, 0}));
  EXPECT_EQ(rowCountOf("pict_group_sub_level_infos"), 2);
  EXPECT_EQ(dataFile(c.file).starts_with("<missing>"), false) << c.file;
  EXPECT_TRUE(runMainLoopUntil(home_.mainLoop(), [&] { return db_.runState() == RunState::kIdle; }));
  EXPECT_EQ(downloadRequests(), c.items);
  EXPECT_FALSE(exists("sozai4/flowers/image.zip"));
  EXPECT_FALSE(exists("sozai4_S/trees/image.zip"));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, KeptRequestTest,
    ::testing::Values(
        KeptCase{"MaterialFolder",
                 {"/dbAccess/SOZAI_DOWNLOAD@type=2&folder=flowers&fId=1"},
                 {"/sozai4/flowers/image.zip", "/sozai4_S/flowers/image.zip"},
                 "sozai4_S/flowers/rose.png"},
        KeptCase{"LaterMaterialRequestReplacesTheKeptOne",
                 {"/dbAccess/SOZAI_DOWNLOAD@type=2&folder=flowers&fId=1",
                  "/dbAccess/SOZAI_DOWNLOAD@type=2&folder=trees&fId=1"},
                 {"/sozai4/trees/image.zip", "/sozai4_S/trees/image.zip"},
                 "sozai4/trees/oak.png"},
        KeptCase{"TemplateRequestReplacesAKeptMaterialRequest",
                 {"/dbAccess/SOZAI_DOWNLOAD@type=2&folder=flowers&fId=1", "/dbAccess/TEMPLATE_DOWNLOAD@LB-A012"},
                 {"/template/simple.png", "/template/simple.tsv", "/template/business.png", "/template/business.tsv"},
                 "template/business.tsv"},
        KeptCase{"MaterialRequestReplacesAKeptTemplateRequest",
                 {"/dbAccess/TEMPLATE_DOWNLOAD@LB-A012", "/dbAccess/SOZAI_DOWNLOAD@type=2&folder=flowers&fId=1"},
                 {"/sozai4/flowers/image.zip", "/sozai4_S/flowers/image.zip"},
                 "sozai4/flowers/rose.png"}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return info.param.label; });

TEST_F(KeptDownloadTest, RequestDuringTheCheckPassWaitsForTheUpdatePassToEnd) {
  server_.rule("/kbn_infos/chkUpdate", "slow", "0.3");
  owner_.attach();
  db_.startCheckAndUpdate();
  ASSERT_EQ(db_.runState(), RunState::kCheckPass);
  request("/dbAccess/SOZAI_DOWNLOAD@type=2&folder=flowers&fId=1");
  EXPECT_EQ(status(), 1);

  const std::vector<int64_t> counts = countsUntilZero();
  EXPECT_TRUE(std::all_of(counts.begin(), counts.end() - 1, [](int64_t n) { return n >= 1; }));
  EXPECT_EQ(owner_.results(), (std::vector<int>{1, 0}));
  EXPECT_EQ(dataFile("sozai4_S/flowers/rose.png"), "small rose");
  // The update's own tables all arrived: the kept request did not disturb the pass.
  EXPECT_EQ(rowCountOf("kbn_infos"), 2);
  EXPECT_EQ(rowCountOf("pict_group_sub_level_infos"), 2);
}

TEST_F(KeptDownloadTest, RequestDuringTheKeptRunIsRefusedAndNotKept) {
  startUpdateAndWaitForItsTail();
  server_.rule("/sozai4/flowers/", "slow", "0.3");
  request("/dbAccess/SOZAI_DOWNLOAD@type=2&folder=flowers&fId=1");
  ASSERT_TRUE(runMainLoopUntil(home_.mainLoop(), [&] { return db_.runState() == RunState::kDownloadRun; }));
  request("/dbAccess/SOZAI_DOWNLOAD@type=2&folder=trees&fId=1");
  EXPECT_TRUE(logged("Download request ignored: a catalogue update or another download is under way"));
  EXPECT_EQ(status(), 2);

  countsUntilZero();
  EXPECT_TRUE(runMainLoopUntil(home_.mainLoop(), [&] { return db_.runState() == RunState::kIdle; }));
  runMainLoopUntil(
      home_.mainLoop(), [] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(downloadRequests(), (std::vector<std::string>{"/sozai4/flowers/image.zip", "/sozai4_S/flowers/image.zip"}));
  EXPECT_EQ(status(), 0);
  EXPECT_FALSE(exists("sozai4/trees"));
}

}  // namespace
}  // namespace tessavo
