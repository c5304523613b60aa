// The catalogue update meeting a database or disk that fails: a full disk,
// a read-only file system, another program's lock, a damaged page. The data
// folder lies on a small tmpfs of its own, mounted in this test process's
// own mount namespace (root only; the tests are skipped otherwise).
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>

#include "platform/disk_space.h"
#include "platform/files.h"
#include "store/reference_tables.h"
#include "sync/table_importers.h"
#include "tests/store/foreign_lock.h"
#include "tests/sync/update_fixture.h"

namespace tessavo {
namespace {

using testing::runMainLoopUntil;
using testing::writeFile;

// A mount namespace of this process's own, entered before any thread exists,
// so that the tmpfs mounts of the tests stay inside the test process.
const bool kOwnMounts = [] {
  if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0) return false;
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

constexpr int kPaperRecords = 2000;
constexpr const char* kTmpfsSize = "size=16m";

// A paper feed of `count` records of about 1 KB each, without pictures.
std::string paperFeed(int count) {
  std::string feed = "<paper_infos>";
  const std::string padding(900, 'p');
  for (int id = 1; id <= count; ++id) {
    const std::string n = std::to_string(id);
    feed += "<paper_info><id>" + n + "</id><paperInfoId>" + n + "</paperInfoId><searchSelNo>GEN-" + n +
            "</searchSelNo><goods>generated " + n + "</goods><goodsLabel>" + padding +
            "</goodsLabel><update_at>2024-01-01 00:00:00</update_at></paper_info>";
  }
  return feed + "</paper_infos>";
}

// Fills the file system of `folder` with one file until it takes no more.
void fillDisk(const std::string& folder) {
  const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const std::string chunk(64 << 10, 'f');
  for (size_t size = chunk.size(); size > 0; size /= 2) {
    while (::write(fd, chunk.data(), size) == static_cast<ssize_t>(size)) {
    }
  }
  ::close(fd);
}

// One fault: brought on just before the paper records are imported (after
// every check the update makes itself), lifted right after that import, so
// that only the paper table meets it.
struct FaultCase {
  const char* name;
  std::function<void(class TmpfsUpdateTest&)> bringOn;
  std::function<void(class TmpfsUpdateTest&)> lift;
  const char* reason;  // in the import's log line
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// The update fixture with its data folder on a tmpfs of 16 MiB.
class TmpfsUpdateTest : public testing::UpdateFixture {
 public:
  void SetUp() override {
    if (!kOwnMounts) GTEST_SKIP() << "needs root for a mount namespace of its own";
    mountPoint_ = home_.dataFolder();
    std::filesystem::create_directories(mountPoint_);
    ASSERT_EQ(::mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, kTmpfsSize), 0) << std::strerror(errno);
    UpdateFixture::SetUp();
    // The update's own free-space check must not see the faults coming.
    ASSERT_TRUE(home_.settings().set(kMinFreeMib.key, "1").ok());
    database().setBusyWait(std::chrono::milliseconds(300));
  }
  void TearDown() override {
    if (mountPoint_.empty()) return;
    UpdateFixture::TearDown();
    ::umount2(mountPoint_.c_str(), MNT_DETACH);
  }

  using UpdateFixture::database;
  std::string databasePath() { return *database().databasePath(); }
  void remount(unsigned long flags) {
    ASSERT_EQ(::mount(nullptr, mountPoint_.c_str(), nullptr, MS_REMOUNT | flags, kTmpfsSize), 0)
        << std::strerror(errno);
  }
  std::string scalar(const std::string& sql) {
    DatabaseBracket db(database());
    return db.select(sql).value_or("(failed)");
  }
  // Runs an update and waits for the end of its update pass (`passes` ends in all so far).
  void updateUntil(size_t passes) {
    startUpdate();
    ASSERT_TRUE(runMainLoopUntil(home_.mainLoop(), [&] { return owner_.results().size() >= passes; }));
  }
  size_t loggedCount(const std::string& part) { return log_->linesWith(part).size(); }

  std::string mountPoint_;
  std::unique_ptr<testing::ForeignLock> lock_;
  std::string savedPage_;
  int64_t pageOffset_ = 0;
};

class UpdateFaultTest : public TmpfsUpdateTest, public ::testing::WithParamInterface<FaultCase> {};

// The page of the paper table's root, read or written in place.
std::string pageAt(TmpfsUpdateTest& t, bool damage) {
  const int64_t pageSize = std::stoll(t.scalar("PRAGMA page_size"));
  t.pageOffset_ =
      (std::stoll(t.scalar("SELECT rootpage FROM sqlite_master WHERE name = 'paper_infos'")) - 1) * pageSize;
  std::fstream file(t.databasePath(), std::ios::in | std::ios::out | std::ios::binary);
  std::string page(static_cast<size_t>(pageSize), '\0');
  file.seekg(t.pageOffset_);
  file.read(page.data(), pageSize);
  if (damage) {
    file.seekp(t.pageOffset_);
    file.write(std::string(page.size(), '\xFF').data(), pageSize);
  }
  return page;
}

void restorePage(TmpfsUpdateTest& t) {
  std::fstream file(t.databasePath(), std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(t.pageOffset_);
  file.write(t.savedPage_.data(), static_cast<std::streamsize>(t.savedPage_.size()));
}

TEST_P(UpdateFaultTest, FailedImportKeepsTheOldVersionAndTheNextUpdateStoresEveryRecord) {
  const FaultCase& fault = GetParam();
  {
    DatabaseBracket db(database());
    ASSERT_TRUE(db.insert("INSERT INTO paper_infos (id, searchSelNo, goods) VALUES (9000, 'OLD-1', 'from before')"));
  }
  writeFile(dataFolder_, kLocalVersionFileName, "DB=3");
  ASSERT_EQ(downloader_.checkServerVersion(), 1);
  writeFile(overlay_, "paper_infos/getUpdate", paperFeed(kPaperRecords));

  std::string answerDuringFault;
  downloader_.update().setTableImporter([&](size_t position, const RecordList& records) {
    if (position != 3) return importCatalogueTable(catalogue(), position, records);
    fault.bringOn(*this);
    Status imported = importCatalogueTable(catalogue(), position, records);
    answerDuringFault = Categories(database()).list();  // a request meeting the fault
    fault.lift(*this);                                  // the later tables are stored
    return imported;
  });
  updateUntil(2);

  EXPECT_EQ(owner_.results(), (std::vector<int>{1, 0}));
  EXPECT_EQ(downloader_.updateProgress(), 0);  // the editor's progress reached its end
  EXPECT_TRUE(answerDuringFault.starts_with("<categoryList>\n") && answerDuringFault.ends_with("</categoryList>\n"))
      << answerDuringFault;
  EXPECT_EQ(loggedCount("Import of paper_infos stopped after "), 1u);
  EXPECT_TRUE(logged(fault.reason)) << fault.reason;
  EXPECT_EQ(scalar("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(scalar("SELECT goods || '/' || searchSelNo FROM paper_infos WHERE id = 9000"), "from before/OLD-1");
  EXPECT_LT(std::stoll(scalar("SELECT count(*) FROM paper_infos")), kPaperRecords + 1);
  EXPECT_EQ(readWholeFile(dataFile(kLocalVersionFileName)), "DB=3");
  EXPECT_EQ(downloader_.checkServerVersion(), 1);  // CHK_DB still asks for an update

  downloader_.update().setTableImporter([this](size_t position, const RecordList& records) {
    return importCatalogueTable(catalogue(), position, records);
  });
  updateUntil(4);
  EXPECT_EQ(scalar("SELECT count(*) FROM paper_infos"), std::to_string(kPaperRecords + 1));
  EXPECT_EQ(scalar("SELECT count(*) FROM paper_infos WHERE goodsLabel IS NOT NULL"), std::to_string(kPaperRecords));
  EXPECT_EQ(scalar("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(readWholeFile(dataFile(kLocalVersionFileName)), "DB=5\n");
  EXPECT_EQ(downloader_.checkServerVersion(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UpdateFaultTest,
    ::testing::Values(FaultCase{"DiskFull", [](TmpfsUpdateTest& t) { fillDisk(t.mountPoint_); },
                                [](TmpfsUpdateTest& t) { std::filesystem::remove(t.mountPoint_ + "/filler"); },
                                "database or disk is full"},
                      // The service's kept connection holds the file open for writing, which a remount
                      // refuses: it lets go of the file first (the next bracket opens it again).
                      FaultCase{"ReadOnlyFileSystem",
                                [](TmpfsUpdateTest& t) {
                                  t.database().closeKeptConnection();
                                  t.remount(MS_RDONLY);
                                },
                                [](TmpfsUpdateTest& t) { t.remount(0); }, "the database could not take them"},
                      FaultCase{"LockedByAnotherProgram",
                                [](TmpfsUpdateTest& t) {
                                  t.lock_ = std::make_unique<testing::ForeignLock>(t.databasePath());
                                },
                                [](TmpfsUpdateTest& t) { t.lock_.reset(); }, "database is locked"},
                      // Damaged in the file, where the next connection reads it (not in the kept one's cache).
                      FaultCase{"DamagedPage",
                                [](TmpfsUpdateTest& t) {
                                  t.database().closeKeptConnection();
                                  t.savedPage_ = pageAt(t, true);
                                },
                                [](TmpfsUpdateTest& t) {
                                  restorePage(t);
                                  t.database().closeKeptConnection();
                                },
                                "malformed"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// The update's own check of the free space: it stops before the disk fills.
struct LowSpaceCase {
  const char* name;
  const char* minFreeMib;
  size_t pictureBytes;     // of one paper picture of the sample catalogue
  const char* notFetched;  // the first table the stopped pass does not ask for
};

void PrintTo(const LowSpaceCase& c, std::ostream* os) { *os << c.name; }

class LowSpaceTest : public TmpfsUpdateTest, public ::testing::WithParamInterface<LowSpaceCase> {};

TEST_P(LowSpaceTest, UpdateStopsBeforeTheDiskFillsAndTheNextOneStoresEverything) {
  const LowSpaceCase& space = GetParam();
  const std::string picture = "/paper/LB-A012/pict.png";
  writeFile(dataFolder_, kLocalVersionFileName, "DB=3");
  ASSERT_EQ(downloader_.checkServerVersion(), 1);
  writeFile(overlay_, picture.substr(1), std::string(space.pictureBytes, 'P'));
  ASSERT_TRUE(home_.settings().set(kMinFreeMib.key, space.minFreeMib).ok());
  updateUntil(2);

  EXPECT_EQ(owner_.results(), (std::vector<int>{1, 0}));
  EXPECT_EQ(downloader_.updateProgress(), 0);
  EXPECT_EQ(loggedCount("Catalogue update stopped: "), 1u);
  EXPECT_TRUE(logged("MiB free on the data folder's disk, which keeps " + std::string(space.minFreeMib) +
                     " MiB free (min_free_mib)"));
  EXPECT_TRUE(logged("Catalogue version kept: the data folder's disk is nearly full"));
  EXPECT_TRUE(requestsContaining(std::string("/") + space.notFetched + "/getUpdate").empty());
  EXPECT_FALSE(std::filesystem::exists(dataFile(picture)));
  EXPECT_EQ(scalar("SELECT count(*) FROM paper_infos"), "0");
  EXPECT_EQ(readWholeFile(dataFile(kLocalVersionFileName)), "DB=3");
  EXPECT_EQ(downloader_.checkServerVersion(), 1);

  // With room again the next update stores every table and picture.
  ASSERT_TRUE(home_.settings().set(kMinFreeMib.key, "1").ok());
  updateUntil(4);
  EXPECT_EQ(scalar("SELECT count(*) FROM paper_infos"), "3");
  EXPECT_TRUE(readWholeFile(dataFile(picture)) == std::string(space.pictureBytes, 'P'));
  EXPECT_GT(std::stoll(scalar("SELECT count(*) FROM pict_group_sub_level_infos")), 0);
  EXPECT_EQ(readWholeFile(dataFile(kLocalVersionFileName)), "DB=5\n");
}

INSTANTIATE_TEST_SUITE_P(
    Space, LowSpaceTest,
    ::testing::Values(LowSpaceCase{"UnderTheFloorBeforeTheFirstTable", "1073741824", 10, "kbn_infos"},
                      // 16 MiB disk, 8 MiB kept free: a picture of 9 MiB does not fit.
                      LowSpaceCase{"PictureThatWouldCrossTheFloor", "8", 9 << 20, "paper_group_infos"}),
    [](const ::testing::TestParamInfo<LowSpaceCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessavo
