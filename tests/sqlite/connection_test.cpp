#include "sqlite/connection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>

#include "tests/sqlite/connection_fixture.h"

namespace tessavo {
namespace {

using testing::ConnectionTest;

std::string text(SqliteConnection& connection, const char* sql) {
  Statement query = connection.prepare(sql);
  return query.nextRow() ? query.columnText(0).value_or("NULL") : "(no row)";
}

TEST_F(ConnectionTest, FileRunsInWalModeWithNormalSyncNormalLockingAndTheEverydayCheckpoints) {
  EXPECT_EQ(text(connection(), "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(text(connection(), "PRAGMA synchronous"), "1");
  EXPECT_EQ(text(connection(), "PRAGMA locking_mode"), "normal");
  EXPECT_EQ(text(connection(), "PRAGMA wal_autocheckpoint"), std::to_string(kCheckpointPages));
  EXPECT_EQ(text(connection(), "PRAGMA journal_size_limit"), std::to_string(kWalKeptBytes));
  setWalCheckpoints(db(), WalCheckpoints::kForBulkWrites);
  EXPECT_EQ(text(connection(), "PRAGMA wal_autocheckpoint"), std::to_string(kBulkCheckpointPages));
  setWalCheckpoints(db(), WalCheckpoints::kEveryFewPages);
  EXPECT_EQ(text(connection(), "PRAGMA wal_autocheckpoint"), std::to_string(kCheckpointPages));
}

TEST_F(ConnectionTest, KeptStatementWithALikePatternIsNotPreparedAgainForNewPatterns) {
  ASSERT_EQ(sqlite3_exec(db(), "INSERT INTO items (name) VALUES ('label'), ('card')", nullptr, nullptr, nullptr),
            SQLITE_OK);
  const char* sql = "SELECT count(*) FROM items WHERE name LIKE ?";
  for (const char* pattern : {"%lab%", "%ar%", "c%", "%"}) {
    Statement query = connection().prepare(sql);
    ASSERT_TRUE(query.bindAll(SqlValues{pattern}));
    ASSERT_TRUE(query.nextRow());
    EXPECT_EQ(query.columnText(0), std::string(pattern) == "%" ? "2" : "1") << pattern;
  }
  sqlite3_stmt* kept = sqlite3_next_stmt(db(), nullptr);
  ASSERT_NE(kept, nullptr);
  EXPECT_STREQ(sqlite3_sql(kept), sql);
  EXPECT_EQ(sqlite3_stmt_status(kept, SQLITE_STMTSTATUS_REPREPARE, 0), 0);
}

TEST_F(ConnectionTest, RemovedOrReplacedFileIsNoLongerTheFile) {
  EXPECT_TRUE(connection().isStillTheFile());
  EXPECT_FALSE(connection().isReadOnly());
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path() + suffix);
  EXPECT_FALSE(connection().isStillTheFile());
  {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &other), SQLITE_OK);
    sqlite3_exec(other, "CREATE TABLE t (x)", nullptr, nullptr, nullptr);
    sqlite3_close(other);
  }
  EXPECT_FALSE(connection().isStillTheFile());  // a file of the same name, but another one
  reopen();
  EXPECT_TRUE(connection().isStillTheFile());
}

TEST_F(ConnectionTest, LockOfAnotherProgramIsWaitedForUntilTheDeadlineThenBusy) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kWait = std::chrono::milliseconds(300);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto start = Clock::now();
  connection().waitWhileBusyUntil(start + kWait);
  const Status written = connection().prepare("INSERT INTO items (id) VALUES (1)").execute();
  EXPECT_TRUE(isDatabaseFault(written)) << written.message();
  EXPECT_GE(Clock::now() - start, kWait);
  // Past the deadline, the next statement fails without waiting again.
  const auto again = Clock::now();
  EXPECT_TRUE(isDatabaseFault(connection().prepare("INSERT INTO items (id) VALUES (2)").execute()));
  EXPECT_LT(Clock::now() - again, kWait);
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  connection().waitWhileBusyUntil(Clock::now() + kWait);
  EXPECT_TRUE(connection().prepare("INSERT INTO items (id) VALUES (3)").execute().ok());
}

}  // namespace
}  // namespace tessavo
