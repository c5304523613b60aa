#include "sqlite/connection.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <thread>

namespace tessavo {
namespace {

// Settings applied after every open, before the first read. WAL with
// synchronous=NORMAL needs no fsync per commit: a commit is written to the
// WAL file before the statement returns, so it survives a crash of the
// process, and the checksummed WAL keeps the file consistent after a power
// loss (which may drop the newest commits). The locking mode stays normal:
// other processes (backups, tools) may open the file while it is kept open.
constexpr const char* kConnectionSetup = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;";
// Pause between two tries of a lock another program holds.
constexpr std::chrono::milliseconds kBusyRetryPause{20};

}  // namespace

bool runScript(sqlite3* db, const char* sql, std::string& error) {
  assert(db != nullptr && sql != nullptr);
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

void setWalCheckpoints(sqlite3* db, WalCheckpoints checkpoints) {
  if (db == nullptr) return;
  const bool bulk = checkpoints == WalCheckpoints::kForBulkWrites;
  sqlite3_wal_autocheckpoint(db, bulk ? kBulkCheckpointPages : kCheckpointPages);
  const std::string limit = "PRAGMA journal_size_limit=" + std::to_string(bulk ? -1 : kWalKeptBytes);
  sqlite3_exec(db, limit.c_str(), nullptr, nullptr, nullptr);
  if (!bulk) sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

std::unique_ptr<SqliteConnection> SqliteConnection::open(const std::string& path,
                                                         std::chrono::steady_clock::time_point busyUntil,
                                                         size_t keptStatements) {
  sqlite3* db = nullptr;
  // The owner keeps the connection to one thread at a time: SQLite's own
  // lock around every call on it would only cost time.
  const int rc =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close(db);  // also releases a half-opened handle
    return nullptr;
  }
  std::unique_ptr<SqliteConnection> connection(new SqliteConnection(db, path, busyUntil, keptStatements));
  // Before the set-up, which already reads the file.
  sqlite3_busy_handler(db, &SqliteConnection::waitWhileBusy, connection.get());
  sqlite3_exec(db, kConnectionSetup, nullptr, nullptr, nullptr);
  // A kept statement's plan does not depend on the values bound to it.
  // Without this, binding a LIKE pattern again marks the statement expired,
  // and every search would parse and plan its query anew at its first step.
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_QPSG, 1, nullptr);
  setWalCheckpoints(db, WalCheckpoints::kEveryFewPages);
  const std::optional<FileIdentity> identity = identityOf(path);
  if (!identity) return nullptr;
  connection->file_ = *identity;
  return connection;
}

SqliteConnection::SqliteConnection(sqlite3* db, std::string path, std::chrono::steady_clock::time_point busyUntil,
                                   size_t keptStatements)
    : db_(db), path_(std::move(path)), statements_(keptStatements), busyUntil_(busyUntil) {
  assert(db_ != nullptr);
}

SqliteConnection::~SqliteConnection() {
  statements_.clear();
  sqlite3_close_v2(db_);
}

std::optional<SqliteConnection::FileIdentity> SqliteConnection::identityOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<unsigned long>(info.st_dev), static_cast<unsigned long>(info.st_ino)};
}

bool SqliteConnection::isStillTheFile() const { return identityOf(path_) == file_; }

bool SqliteConnection::isReadOnly() const { return sqlite3_db_readonly(db_, "main") == 1; }

int SqliteConnection::waitWhileBusy(void* self, int) {
  // Called by SQLite inside a statement on the connection, on its owner's thread.
  const auto* connection = static_cast<const SqliteConnection*>(self);
  const auto left = connection->busyUntil_ - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;  // busy: give up
  std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kBusyRetryPause));
  return 1;
}

}  // namespace tessavo
