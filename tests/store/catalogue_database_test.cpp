#include "store/catalogue_database.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <latch>
#include <regex>
#include <thread>

#include "store/database_bracket.h"
#include "store/logs.h"
#include "store/this_computer.h"
#include "tests/store/foreign_lock.h"
#include "tests/store/store_fixture.h"
#include "tests/support/child_test.h"
#include "tests/support/thread_state.h"

namespace tessavo {
namespace {

using testing::CatalogueHome;
using testing::execute;
using testing::LogCapture;
using testing::queryRows;
using testing::StoreTest;

TEST(DataFolderTest, IsTheApplicationSupportDirectoryOfTheFoldersHandedIn) {
  CatalogueHome home;
  EXPECT_EQ(ThisComputer(home.folders()).applicationSupportFolder(), home.root() + "/share");
  EXPECT_EQ(ThisComputer(Folders::under("/elsewhere")).applicationSupportFolder(), "/elsewhere/share");
  EXPECT_EQ(ThisComputer(Folders{}).applicationSupportFolder(), "");  // no home directory
}

TEST(MissingDataFolderTest, EveryStatementFailsAndNothingIsCreated) {
  CatalogueHome home;
  const std::string folder = home.root() + "/share/Vantrelo.Tessavo.V3/data";
  home.database().createTableData();
  {
    DatabaseBracket bracket(home.database());
    EXPECT_FALSE(bracket.isOpen());
    EXPECT_FALSE(bracket.insert("CREATE TABLE t (x)"));
    EXPECT_EQ(bracket.select("SELECT 1"), std::nullopt);
  }
  EXPECT_FALSE(home.database().isColumnTable("paper_infos", "jan_code"));
  EXPECT_FALSE(std::filesystem::exists(home.root() + "/share"));

  // Once the folder is there, the next bracket creates the file and setup makes the tables.
  std::filesystem::create_directories(folder);
  home.database().createTableData();
  EXPECT_TRUE(std::filesystem::exists(folder + "/tsprint.db"));
  EXPECT_EQ(queryRows(home.database(), "SELECT count(*) FROM sqlite_master WHERE type = 'table'")[0][0], "14");
}

using StatementTest = StoreTest;

TEST_F(StatementTest, DuplicatePrimaryKeyInsertFailsAndKeepsRow) {
  DatabaseBracket db(database());
  EXPECT_TRUE(db.insert("INSERT INTO categories (id, name) VALUES (?, ?)", {"1", "first"}));
  EXPECT_FALSE(db.insert("INSERT INTO categories (id, name) VALUES (?, ?)", {"1", "second"}));
  EXPECT_EQ(db.select("SELECT name FROM categories WHERE id = 1"), "first");
}

TEST_F(StatementTest, SelectGivesEmptyTextForNullOrNoRowAndAbsentWhenUnprepared) {
  DatabaseBracket db(database());
  EXPECT_EQ(db.select("SELECT max(update_at) FROM categories"), "");
  EXPECT_EQ(db.select("SELECT name FROM categories WHERE id = ?", {"9"}), "");
  EXPECT_EQ(db.select("SELECT nothing FROM nowhere"), std::nullopt);
  EXPECT_TRUE(db.insert("INSERT INTO categories (id, name) VALUES (?, ?)", {"2", "it's"}));
  EXPECT_EQ(db.select("SELECT name FROM categories WHERE name = ?", {"it's"}), "it's");
}

TEST_F(StatementTest, AbsentValueIsBoundAsNull) {
  ASSERT_TRUE(execute("INSERT INTO categories (id, name, thumbnail) VALUES (?, ?, ?)", {"3", std::nullopt, ""}));
  EXPECT_EQ(queryRows("SELECT name IS NULL, thumbnail IS NULL FROM categories")[0], (testing::Row{"1", "0"}));
}

TEST_F(StatementTest, KeptConnectionSeesWritesOfOtherConnectionsAndTheySeeItsOwn) {
  ASSERT_TRUE(execute("INSERT INTO categories (id, name) VALUES (1, 'ours')"));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(database().databasePath()->c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  {
    Statement read(other, "SELECT name FROM categories WHERE id = 1");
    ASSERT_TRUE(read.nextRow());
    EXPECT_EQ(read.columnText(0), "ours");
  }
  EXPECT_EQ(sqlite3_exec(other, "INSERT INTO categories (id, name) VALUES (2, 'theirs')", nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(queryRows("SELECT name FROM categories WHERE id = 2")[0][0], "theirs");
  sqlite3_close_v2(other);
}

TEST_F(StatementTest, ReplacedDatabaseFileIsOpenedAgainAtTheNextBracket) {
  ASSERT_TRUE(execute("INSERT INTO categories (id, name) VALUES (1, 'old file')"));
  const std::string path = *database().databasePath();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  database().createTableData();
  EXPECT_TRUE(queryRows("SELECT name FROM categories").empty());
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(StatementTest, BracketLeftInsideATransactionIsRolledBackAndLogged) {
  LogCapture log;
  {
    DatabaseBracket db(database());
    ASSERT_TRUE(db.insert("BEGIN"));
    ASSERT_TRUE(db.insert("INSERT INTO categories (id, name) VALUES (1, 'never')"));
  }
  EXPECT_TRUE(log.contains("a database bracket ended inside a transaction"));
  EXPECT_TRUE(queryRows("SELECT name FROM categories").empty());
}

TEST_F(StatementTest, CommittedRowsSurviveACrashedProcess) {
  // The child stores rows one statement at a time and dies without closing.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    database().openDB();
    for (int i = 1; i <= 50; ++i) {
      database().insertStatement("INSERT INTO categories (id) VALUES (?)", {std::to_string(i)});
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(queryRows("SELECT count(*) FROM categories")[0][0], "50");
  EXPECT_EQ(queryRows("PRAGMA integrity_check")[0][0], "ok");
}

using LockTest = StoreTest;

TEST_F(LockTest, SecondBracketWaitsForFirstToClose) {
  std::atomic<bool> secondOpened{false};
  std::atomic<pid_t> otherThread{0};
  std::thread other;
  {
    DatabaseBracket first(database());
    ASSERT_TRUE(first.insert("INSERT INTO categories (id, name) VALUES (1, 'a')"));
    other = std::thread([&] {
      otherThread = testing::currentThreadId();
      DatabaseBracket second(database());
      secondOpened = true;
      EXPECT_EQ(second.select("SELECT count(*) FROM categories"), "2");
    });
    // Until the second bracket has opened, or its thread sleeps (waiting for the lock).
    testing::waitUntilDoneOrAsleep(otherThread, secondOpened);
    EXPECT_FALSE(secondOpened.load());
    ASSERT_TRUE(first.insert("INSERT INTO categories (id, name) VALUES (2, 'b')"));
  }
  other.join();
  EXPECT_TRUE(secondOpened.load());
}

TEST_F(LockTest, OutsideABracketCloseDoesNothingAndTheNextBracketOpens) {
  database().closeDB();
  DatabaseBracket db(database());
  EXPECT_TRUE(db.isOpen());
}

// Debug builds stop at the misuse; release builds answer as for a failed
// open, also while another thread's bracket holds the connection.
TEST_F(LockTest, ConnectionUsedOutsideTheCallersBracketIsAProgrammingError) {
  CatalogueDatabase& sqlite = database();
  std::latch opened(1);
  std::latch checked(1);
  std::thread holder([&] {
    DatabaseBracket elsewhere(database());
    opened.count_down();
    checked.wait();
  });
  opened.wait();
#ifdef NDEBUG
  EXPECT_EQ(sqlite.retTessavoDatabase(), nullptr);
  EXPECT_FALSE(sqlite.insertStatement("INSERT INTO categories (id) VALUES (1)", {}));
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(sqlite.retTessavoDatabase(), "outside an open bracket");
  EXPECT_DEATH(sqlite.insertStatement("INSERT INTO categories (id) VALUES (1)", {}), "outside an open bracket");
#endif
  checked.count_down();
  holder.join();
}

TEST_F(LockTest, NestedOpenIsLoggedInsteadOfDeadlocking) {
  LogCapture log;
  {
    DatabaseBracket outer(database());
    { DatabaseBracket inner(database()); }
    // The inner close does not end the outer bracket.
    EXPECT_TRUE(outer.insert("INSERT INTO categories (id) VALUES (1)"));
  }
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Error: openDB inside an open database bracket"});
  std::thread([this] {
    DatabaseBracket again(database());
    EXPECT_TRUE(again.isOpen());
  }).join();
}

// Another program's lock on the file: a bracket waits for it, up to the
// busy wait from its openDB, then fails its statements as database faults.
class ForeignLockTest : public StoreTest {
 protected:
  std::string databasePath() { return *database().databasePath(); }
};

TEST_F(ForeignLockTest, WriteWaitsForALockReleasedWithinTheBusyWait) {
  database().setBusyWait(std::chrono::seconds(30));
  testing::ForeignLock lock(databasePath());
  std::atomic<pid_t> writerThread{0};
  std::atomic<bool> written{false};
  Status result = Status::ioError("not run");
  std::thread writer([&] {
    writerThread = testing::currentThreadId();
    DatabaseBracket db(database());
    result = db.write("INSERT INTO categories (id, name) VALUES (1, 'after the lock')");
    written = true;
  });
  // Until the writer sleeps between two tries of the lock.
  testing::waitUntilDoneOrAsleep(writerThread, written);
  EXPECT_FALSE(written.load());
  lock.release();
  writer.join();
  EXPECT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(queryRows("SELECT name FROM categories")[0][0], "after the lock");
}

TEST_F(ForeignLockTest, LockHeldPastTheWaitFailsTheBracketAsBusyWithinOneWait) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kWait = std::chrono::milliseconds(1500);
  database().setBusyWait(kWait);
  ASSERT_TRUE(execute("INSERT INTO categories (id, name) VALUES (1, 'before')"));
  testing::ForeignLock lock(databasePath());
  {
    const auto opened = Clock::now();
    DatabaseBracket db(database());
    const Status written = db.write("INSERT INTO categories (id, name) VALUES (2, 'locked out')");
    const auto failed = Clock::now();
    EXPECT_TRUE(isDatabaseFault(written)) << written.message();
    EXPECT_NE(written.message().find("locked"), std::string::npos) << written.message();
    EXPECT_GE(failed - opened, kWait);
    // The bracket's wait is spent: the next write fails without waiting again.
    EXPECT_TRUE(isDatabaseFault(db.write("INSERT INTO categories (id, name) VALUES (3, 'again')")));
    EXPECT_LT(Clock::now() - failed, kWait);
    // Reading goes on meanwhile: in WAL mode a reader never waits for another program's writer.
    EXPECT_EQ(db.select("SELECT count(*) FROM categories"), "1");
  }
  lock.release();
  EXPECT_EQ(queryRows("SELECT id, name FROM categories"), (std::vector<testing::Row>{{"1", "before"}}));
}

TEST_F(ForeignLockTest, UsageTheDatabaseCouldNotStoreIsLoggedAndNotReportedStored) {
  database().setBusyWait(std::chrono::milliseconds(100));
  LogCapture log;
  {
    testing::ForeignLock lock(databasePath());
    EXPECT_FALSE(Logs(database()).setLog(*productUse("/dbAccess/LOG@p=C-100&t=2024-05-01 10:00:00")));
  }
  EXPECT_TRUE(log.contains("Usage not logged: the database could not store it (database is locked)"));
  EXPECT_TRUE(Logs(database()).setLog(*productUse("/dbAccess/LOG@p=C-100&t=2024-05-01 10:00:00")));
  EXPECT_EQ(queryRows("SELECT count(*) FROM logs")[0][0], "1");
}

// Run in a child process of its own: the failure line is held back for a
// second after any earlier one in the process.
TEST(MachineAddressTest, IsEn0HardwareAddressOrTheFailureTextLoggedOnceASecond) {
  if (!testing::inChild()) return testing::runInChild({});
  LogCapture log;
  const auto start = std::chrono::steady_clock::now();
  const std::string address = ThisComputer::machineAddress();
  if (::if_nametoindex("en0") == 0) {
    EXPECT_EQ(address, "if_nametoindex failure");
    EXPECT_EQ(ThisComputer::machineAddress(), "if_nametoindex failure");
    if (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
      EXPECT_EQ(log.lines(), std::vector<std::string>{"Error: if_nametoindex failure"});
    }
  } else {
    EXPECT_TRUE(std::regex_match(address, std::regex("([0-9A-F]{2}-){5}[0-9A-F]{2}"))) << address;
  }
}

}  // namespace
}  // namespace tessavo
